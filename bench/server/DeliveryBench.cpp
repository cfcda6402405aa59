// Change delivery on PostgreSQL under sustained writes: three ghosthunt-server processes on one
// database, closed-loop story writers on each, and event streams of /stories on each. Prints
// the write rate the servers sustain and the lag of each story at each stream (from just before
// its write was sent to its arrival), and how many acknowledged stories some stream missed.
//
//   GH_BENCH_POSTGRES_URL=postgresql:///postgres?host=/tmp/pg&user=gh   (required; a schema of
//                                                   this run's own is made in it and left there)
//   GH_BENCH_SECONDS=30        how long the writers write
//   GH_BENCH_WRITERS=3         writers per server
//   GH_BENCH_STREAMS=2         streams per server
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <pqxx/pqxx>

#include "tests/faults/StreamLoad.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

}  // namespace

int main() {
  using gh::test::StreamLoad;
  const char* base = std::getenv("GH_BENCH_POSTGRES_URL");
  if (!base) {
    std::fprintf(stderr, "set GH_BENCH_POSTGRES_URL to a PostgreSQL database to use\n");
    return 2;
  }
  // A schema of this run's own, selected through the connection's search_path.
  const std::string schema = "delivery_bench_" + std::to_string(getpid());
  try {
    pqxx::connection connection(base);
    pqxx::work make(connection);
    make.exec("CREATE SCHEMA " + make.quote_name(schema));
    make.commit();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "cannot make a schema: %s\n", failure.what());
    return 1;
  }
  std::string url = base;
  url += (url.find('?') == std::string::npos ? "?" : "&");
  url += "options=-csearch_path%3D" + schema;

  const std::string dir = (std::filesystem::temp_directory_path() / schema).string();
  StreamLoad::Result result;
  {
    StreamLoad::Cluster cluster = StreamLoad::Start(dir, url, 3);
    if (!cluster.error.empty()) {
      std::fprintf(stderr, "%s\n", cluster.error.c_str());
      return 1;
    }
    StreamLoad::Options load;
    load.servers = cluster.urls;
    load.uid = cluster.uid;
    load.token = cluster.token;
    load.writersPerServer = EnvInt("GH_BENCH_WRITERS", 3);
    load.streamsPerServer = EnvInt("GH_BENCH_STREAMS", 2);
    load.duration = std::chrono::seconds(EnvInt("GH_BENCH_SECONDS", 30));
    result = StreamLoad::Run(load);
  }
  std::filesystem::remove_all(dir);
  std::printf("writes:  %zu acknowledged in %.1f s = %.0f/s through 3 servers, %d failed\n",
              result.acknowledged.size(), result.seconds, result.WritesPerSecond(),
              result.failedWrites);
  std::printf("streams: %zu; %zu acknowledged stories missed by some stream\n",
              result.streams.size(), result.missing);
  std::printf("lag:     median %.0f ms, 90%% %.0f ms, 99%% %.0f ms, most %.0f ms\n",
              result.LagPercentile(0.5), result.LagPercentile(0.9), result.LagPercentile(0.99),
              result.LagPercentile(1.0));
  return result.missing == 0 ? 0 : 1;
}
