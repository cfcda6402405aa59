// Three server processes on one throwaway PostgreSQL under a sustained story load, with streams
// of /stories on each: every stream receives every change, in the log's order, once, with no
// reconnect, and soon after its write. Meanwhile one stream of a quiet node stays open for five
// minutes (far past any idle timeout of a proxy or of the server itself) and still hears the
// next change. Both run at once, so the program takes a little over five minutes.
//
// GH_STREAM_LOAD_SECONDS and GH_STREAM_HOLD_SECONDS shorten the two for a quick run by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "board/server/StorageEngines.h"
#include "tests/faults/StreamLoad.h"
#include "tests/postgres/TestPostgres.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

std::chrono::seconds SecondsFrom(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return std::chrono::seconds(text ? std::atoi(text) : fallback);
}

TEST(StreamLoadTest, StreamsOnThreeServersHearEveryChangeInOrderAndAHeldStreamStaysOpen) {
  const std::chrono::seconds loadTime = SecondsFrom("GH_STREAM_LOAD_SECONDS", 120);
  const std::chrono::seconds holdTime = SecondsFrom("GH_STREAM_HOLD_SECONDS", 300);
  const std::string url = TestPostgres::Get().FreshDatabase();
  ASSERT_FALSE(url.empty());
  TempDir dir;
  StreamLoad::Cluster cluster = StreamLoad::Start(dir.path(), url, 3);
  ASSERT_EQ(cluster.error, "");
  const std::string& uid = cluster.uid;
  const std::string& token = cluster.token;
  HttpClient http(HttpClient::Options{cluster.urls[0], 3000, 10000, {}});

  // The held stream, on the third server, of a node the load never touches.
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<StreamEvent> held;
  int heldConnections = 0;
  EventStreamClient::Callbacks callbacks;
  callbacks.token = [token] { return token; };
  callbacks.onReach = [&](bool reached) {
    std::lock_guard lock(mutex);
    heldConnections += reached;
  };
  callbacks.onEvent = [&](const StreamEvent& event) {
    std::lock_guard lock(mutex);
    held.push_back(event);
    heard.notify_all();
  };
  const auto heldSince = std::chrono::steady_clock::now();
  EventStreamClient heldStream(HttpClient::Options{cluster.urls[2], 3000, 10000, {}},
                               "/v1/db/users/" + uid + "/username?stream=1", 30,
                               std::move(callbacks));

  StreamLoad::Options load;
  load.servers = cluster.urls;
  load.uid = uid;
  load.token = token;
  load.writersPerServer = 3;
  load.streamsPerServer = 2;
  load.duration = loadTime;
  StreamLoad::Result result = StreamLoad::Run(load);
  std::printf("%zu stories in %.1f s: %.0f writes/s through 3 servers, %d failed; lag at %zu "
              "streams: median %.0f ms, 99%% %.0f ms, most %.0f ms\n",
              result.acknowledged.size(), result.seconds, result.WritesPerSecond(),
              result.failedWrites, result.streams.size(), result.LagPercentile(0.5),
              result.LagPercentile(0.99), result.LagPercentile(1.0));
  EXPECT_GT(result.acknowledged.size(), 1000u);
  EXPECT_EQ(result.missing, 0u);
  EXPECT_LT(result.LagPercentile(1.0), 1000.0);

  // Each stream heard every change of /stories after its first value, in the log's order, once.
  // A long run writes more than the log keeps, so the log is compared where it still reaches.
  StoreLocation where;
  where.postgresUrl = url;
  auto log = StorageEngines::OpenTree(where);
  ASSERT_TRUE(log.ok()) << log.message();
  const gh::Result<int64_t> firstKept = (*log)->FirstKeptPosition();
  ASSERT_TRUE(firstKept.ok()) << firstKept.message();
  const BoardPath stories = *BoardPath::Parse("stories");
  std::vector<int64_t> logged;  // positions of /stories changes still in the log
  for (int64_t after = *firstKept - 1;;) {
    gh::Result<std::vector<LoggedChange>> changes = (*log)->ChangesAfter(after, 1000);
    ASSERT_TRUE(changes.ok()) << changes.message();
    if (changes->empty()) break;
    for (const LoggedChange& change : *changes) {
      gh::Result<BoardPath> path = BoardPath::Parse(change.path);
      if (path && (path->IsWithin(stories) || stories.IsWithin(*path)))
        logged.push_back(change.position);
      after = change.position;
    }
  }
  for (const StreamLoad::StreamResult& stream : result.streams) {
    SCOPED_TRACE(stream.server);
    EXPECT_EQ(stream.connections, 1) << "the stream was dropped";
    ASSERT_FALSE(stream.events.empty());
    EXPECT_EQ(stream.events[0].key, "") << "a stream opens with its whole value";
    const int64_t from = std::max(stream.events[0].id, *firstKept - 1);
    std::vector<int64_t> heard, expected;
    std::set<std::string> keys;
    for (size_t i = 1; i < stream.events.size(); ++i) {
      if (stream.events[i].id > from) heard.push_back(stream.events[i].id);
      keys.insert(stream.events[i].key);
    }
    for (int64_t position : logged)
      if (position > from) expected.push_back(position);
    EXPECT_EQ(heard, expected) << "out of order, repeated or missed";
    EXPECT_EQ(keys.size(), stream.events.size() - 1) << "a story heard twice";
  }

  // The held stream, past its five minutes, hears the next change.
  std::this_thread::sleep_until(heldSince + holdTime);
  gh::Result<HttpClient::Response> named =
      http.Send("PUT", "/v1/db/users/" + uid + "/username", R"("Held")", token);
  ASSERT_TRUE(named.ok() && named->status == 200);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(10), [&] {
    return !held.empty() && held.back().data.find("Held") != std::string::npos;
  })) << cluster.servers[2]->output();
  EXPECT_EQ(heldConnections, 1) << "the held stream was dropped and opened again";
}

}  // namespace
}  // namespace gh::test
