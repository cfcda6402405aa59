// The board on PostgreSQL with two processes: feed pages read by both at once, and a write made
// in one process reaching a listener in each, with the delay from before the write's commit to
// the listener. The story board is built once (in batches of 2,000 writes) and kept in the
// database, so later runs reuse it.
//
//   GH_BENCH_POSTGRES_URL=postgresql:///bench?host=/tmp/pg   (required)
//   GH_BENCH_STORIES=1000000   stories to build (default 1,000,000)
//   GH_BENCH_READERS=8         reading threads per process, each with its own store
//   GH_BENCH_SECONDS=10        how long the readers read
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "board/AccessRules.h"
#include "board/server/StorageEngines.h"
#include "board/TreeStore.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

// Wall clock time, since one process subtracts a time that the other wrote and both need the same
// epoch. A clock adjustment during the run would show up in the delays.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The fallback serves only an unset variable; text that does not start with a number gives 0.
int EnvInt(const char* name, int fallback) {
  const char* text = getenv(name);
  return text ? atoi(text) : fallback;
}

// Every store here, for building, reading, listening or writing, is opened with the same indexes,
// those of the default access rules.
Result<std::unique_ptr<TreeStore>> OpenStore(const std::string& url) {
  StoreLocation where;
  where.postgresUrl = url;
  TreeStore::Options options;
  options.indexes = AccessRules::Default().indexes();
  return StorageEngines::OpenTreeStore(where, std::move(options));
}

// Padded to eight digits so that keys sort as text in number order, up to 99,999,999 stories: 42
// becomes "s00000042".
std::string Key(int i) {
  char key[16];
  snprintf(key, sizeof key, "s%08d", i);
  return key;
}

// The count under bench/stories is written only after the last batch, so a build that was cut
// short starts again from story 0 and sets the same keys anew. A kept board larger than asked for
// is reused as it is.
void Build(TreeStore& store, int stories) {
  Result<TreeValue> count = store.Read(*BoardPath::Parse("bench/stories"));
  if (count && count->kind() == TreeValue::Kind::Integer && count->AsInteger() >= stories) return;
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < stories; first += 2000) {
    std::vector<BoardWrite> batch;
    for (int i = first; i < std::min(stories, first + 2000); ++i) {
      // Two neighbouring stories share a timestamp and each pair is 7 s after the last: stories 4
      // and 5 both get 1600000000 + 2 * 7 = 1600000014. The readers in RunProcess use the same
      // formula for their starting points, so change both together.
      std::string json =
          R"({"appVersion":110621,"author":"user)" + std::to_string(i % 1000) +
          R"(","authorId":"u)" + std::to_string(i % 1000) +
          R"(","content":"We heard knocking in the walls every night at three. Story )" +
          std::to_string(i) + R"(.","postDate":"12/7/2023 10:42:13 PM","timestamp":)" +
          std::to_string(1600000000 + i / 2 * 7) + R"(,"title":"The knocking at three, part )" +
          std::to_string(i) + R"(","votes":0})";
      batch.push_back(BoardWrite::SetJson(*BoardPath::Parse("stories/" + Key(i)), json));
    }
    // Apply gives one status per write. The first failure ends the program before the count is
    // stored.
    for (const Status& done : store.Apply(std::move(batch))) {
      if (!done) {
        fprintf(stderr, "build failed: %s\n", done.message().c_str());
        exit(1);
      }
    }
    if (first % 100000 == 0) fprintf(stderr, "built %d stories\n", first);
  }
  (void)store.Apply(
      BoardWrite::Set(*BoardPath::Parse("bench/stories"), TreeValue::Integer(stories)));
  fprintf(stderr, "built %d stories in %.0f s\n", stories,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// One process: readers read feed pages for `seconds`; meanwhile a listener records the delay of
// every write under bench/fanout (its key is the writer's clock before the commit, in µs), and,
// in the writing process, a writer writes one every 20 ms. Prints its figures as one line.
void RunProcess(const std::string& url, int stories, int readers, int seconds, bool writes,
                int resultFd) {
  // Opened before the threads start, so that connecting is not part of the reading time.
  std::vector<std::unique_ptr<TreeStore>> stores;
  for (int i = 0; i < readers; ++i)
    stores.push_back(std::move(OpenStore(url)).value());
  auto listening = std::move(OpenStore(url)).value();
  // Guards delays, which the listener fills and the code after the joins sorts.
  std::mutex mutex;
  std::vector<int64_t> delays;
  listening->Subscribe(*BoardPath::Parse("bench/fanout"), [&](const TreeChange& change) {
    // Only the writer's entries have three keys, as in bench/fanout/t1700000000000000; a change
    // reported at another depth carries no time.
    if (change.path.depth() != 3) return;
    // Drops the leading "t" and reads the rest as microseconds.
    const int64_t sent = atoll(std::string(change.path.LastKey()).substr(1).c_str());
    std::lock_guard lock(mutex);
    delays.push_back(NowUs() - sent);
  });
  std::atomic<bool> done{false};
  std::atomic<int64_t> pages{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    // r is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, r] {
      // The thread number and process id give each reader its own sequence of pages, in both
      // processes.
      uint32_t seed = 12345 + r * 7919 + getpid();
      while (!done) {
        // A linear congruential step; the unsigned overflow wraps and is intended.
        seed = seed * 1664525 + 1013904223;
        QueryOptions feed;
        feed.orderByChild = "timestamp";
        feed.limit = 10;
        feed.startAt = TreeValue::Integer(1600000000 + (seed % stories) / 2 * 7);
        Result<TreeValue> page = stores[r]->Read(*BoardPath::Parse("stories"), feed);
        // Only full pages count. A start within the last few stories finds fewer than ten and is
        // left out, as is a failed read.
        if (page && page->members().size() == 10) ++pages;
      }
    });
  }
  std::unique_ptr<TreeStore> writer;
  if (writes) {
    writer = std::move(OpenStore(url)).value();
    threads.emplace_back([&] {
      while (!done) {
        // The clock is read before Apply, so the delay includes the write and its commit as well
        // as the delivery.
        const std::string key = "t" + std::to_string(NowUs());
        (void)writer->Apply(
            BoardWrite::Set(*BoardPath::Parse("bench/fanout/" + key), TreeValue::Bool(true)));
        // The pause comes on top of the write's own time, so there are at most about 50 writes a
        // second, or 500 in a 10 s run.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Threads look at the flag between operations, so each finishes the read or write it is in
  // before the join returns.
  done = true;
  for (std::thread& thread : threads) thread.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last deliveries
  std::lock_guard lock(mutex);
  std::sort(delays.begin(), delays.end());
  // Takes the value at the truncated rank and turns µs into ms: of 500 sorted delays, 0.99 picks
  // index 494 (0.99 * 499 = 494.01). With no delays it gives 0.
  auto at = [&](double q) {
    return delays.empty() ? 0.0 : delays[size_t(q * (delays.size() - 1))] / 1000.0;
  };
  char line[256];
  // Five fields in the order that main's sscanf expects; change the two together.
  int length =
      snprintf(line, sizeof line, "%lld %zu %.2f %.2f %.2f\n", static_cast<long long>(pages.load()),
               delays.size(), at(0.5), at(0.99), delays.empty() ? 0.0 : delays.back() / 1000.0);
  (void)!write(resultFd, line, length);
}

}  // namespace
}  // namespace gh

int main() {
  using namespace gh;
  const char* url = getenv("GH_BENCH_POSTGRES_URL");
  if (!url) {
    fprintf(stderr, "Set GH_BENCH_POSTGRES_URL to a PostgreSQL database to use.\n");
    return 2;
  }
  const int stories = EnvInt("GH_BENCH_STORIES", 1000000);
  const int readers = EnvInt("GH_BENCH_READERS", 8);
  const int seconds = EnvInt("GH_BENCH_SECONDS", 10);
  Log::SetEcho(false);
  {
    // The block closes this store before the forks, so the children inherit no open connection and
    // each opens its own.
    auto store = OpenStore(url);
    if (!store) {
      fprintf(stderr, "%s\n", store.message().c_str());
      return 1;
    }
    Build(**store, stories);
  }
  int results[2];
  if (pipe(results) != 0) return 1;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t child = fork();
    if (child == 0) {
      // Only the first child writes; both listen, so the second one's delays are for writes made
      // in another process.
      RunProcess(url, stories, readers, seconds, p == 0, results[1]);
      // Leaves without running exit handlers or flushing stdio buffers copied from the parent.
      _exit(0);
    }
    children.push_back(child);
  }
  close(results[1]);
  // Each child sends one line of under 256 bytes, which the pipe holds without a reader, so
  // waiting first cannot block them. Afterwards both lines are there for a single read.
  for (pid_t child : children) waitpid(child, nullptr, 0);
  // Zeroed, and read with one byte to spare, so the text is always terminated for strtok.
  char buffer[1024] = {};
  ssize_t got = read(results[0], buffer, sizeof buffer - 1);
  (void)got;
  long long totalPages = 0;
  printf("stories %d, 2 processes x %d reading threads, %d s\n", stories, readers, seconds);
  for (char* line = strtok(buffer, "\n"); line; line = strtok(nullptr, "\n")) {
    long long pages;
    size_t heard;
    double p50, p99, most;
    if (sscanf(line, "%lld %zu %lf %lf %lf", &pages, &heard, &p50, &p99, &most) != 5) continue;
    totalPages += pages;
    printf(
        "process: %.0f feed pages/s; write to listener: %zu heard, p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms\n",
        double(pages) / seconds, heard, p50, p99, most);
  }
  printf("feed pages in total: %.0f per second\n", double(totalPages) / seconds);
  return 0;
}
