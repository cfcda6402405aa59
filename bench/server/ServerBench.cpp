// ghosthunt-server under load, on loopback, with a load client of our own:
//   1. feed page GETs (order by timestamp, first 10, start-at) at 64 connections;
//   2. feed GETs of the 20 newest stories at 64 connections, alone and (phase m) while a writer
//      posts a new newest story 100 times a second;
//   3. comment writes at 64 connections;
//   4. 10,000 open streams of one story's comments and a writer at 100 comments a second: each
//      event's delay at each stream, how many arrived, and the server's memory per idle stream;
//   5. 10,000 clients opening a stream of a 3,000-story node at once: how long until all hold
//      the whole value, /healthz meanwhile, the server's peak memory and CPU time.
// The board holds 1,000,000 stories (1,000 with 100 comments); it is built in a temporary folder
// of this run (removed at the end), or once in $GH_BENCH_SERVER_DIR (kept and reused). The
// server runs with 2 event loops. Usage: server_bench [seconds per load phase, default 10]
// [phases, default "fnmwst": feed pages, feed of the 20 newest, the same with stories posted,
// writes, streams at 100 writes/s, a storm of streams opening on a 3,000-story node (on a board
// of its own)] [event loops, default 2]. GH_BENCH_SERVER names another server program to run
// (a baseline build).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/AccessRules.h"
#include "board/server/StorageEngines.h"
#include "board/TreeStore.h"
#include "platform/board/PushKeyMaker.h"
#include "platform/core/Json.h"
#include "bench/server/LoadClient.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

using namespace bench;

constexpr int STORIES = 1000000;
constexpr int STORIES_WITH_COMMENTS = 1000;
constexpr int COMMENTS_EACH = 100;
constexpr int FIRST_TIMESTAMP = 1600000000;
constexpr int CONNECTIONS = 64;
constexpr int STREAMS = 10000;
constexpr const char* AUTHOR = "benchAuthor000000000000000000";

std::string StoryKey(int i) {
  char key[32];
  std::snprintf(key, sizeof key, "-Story%014d", i);
  return key;
}

std::string StoryJson(const std::string& authorId, int timestamp) {
  return "{\"appVersion\":110621,\"author\":\"bench\",\"authorId\":\"" + authorId +
         "\",\"content\":\"We heard knocking in the walls of the old house every night at three, "
         "and nobody lived upstairs.\",\"postDate\":\"12/7/2026 9:00:00 PM\",\"timestamp\":" +
         std::to_string(timestamp) + ",\"title\":\"The knocking\",\"votes\":0}";
}

std::string CommentJson(const std::string& authorId, const std::string& id, int timestamp) {
  return "{\"age\":\"Dec 7\",\"author\":\"bench\",\"authorId\":\"" + authorId +
         "\",\"body\":\"I heard it too.\",\"commentId\":\"" + id + "\",\"timestamp\":" +
         std::to_string(timestamp) + "}";
}

// The tree store of a board in dir, with the default rules' indexes; exits when it cannot open.
std::unique_ptr<TreeStore> OpenBoardTree(const std::string& dir) {
  std::filesystem::create_directories(dir);
  StoreLocation where;
  where.filePath = dir + "/board.db";
  TreeStore::Options options;
  options.indexes = AccessRules::Default().indexes();
  auto store = StorageEngines::OpenTreeStore(where, options);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.message().c_str());
    std::exit(1);
  }
  return std::move(store).value();
}

// Builds the board's tree file in dir unless a complete one is there.
void BuildBoard(const std::string& dir) {
  const std::string marker = dir + "/complete";
  if (std::filesystem::exists(marker)) return;
  std::printf("building a board of %d stories in %s ...\n", STORIES, dir.c_str());
  std::unique_ptr<TreeStore> store = OpenBoardTree(dir);
  std::vector<BoardWrite> batch;
  auto flush = [&] {
    for (const Status& status : store->Apply(std::move(batch)))
      if (!status) std::fprintf(stderr, "%s\n", status.message().c_str());
    batch.clear();
  };
  for (int i = 0; i < STORIES; ++i) {
    batch.push_back(BoardWrite::SetJson(*BoardPath::Parse("stories/" + StoryKey(i)),
                                        StoryJson(AUTHOR, FIRST_TIMESTAMP + i / 2 * 7)));
    if (i < STORIES_WITH_COMMENTS) {
      for (int c = 0; c < COMMENTS_EACH; ++c) {
        std::string id = "-Comment" + std::to_string(1000000 + c);
        batch.push_back(BoardWrite::SetJson(
            *BoardPath::Parse("stories/" + StoryKey(i) + "/comments/" + id),
            CommentJson(AUTHOR, id, FIRST_TIMESTAMP + c * 60)));
      }
    }
    if (batch.size() >= 20000) flush();
  }
  flush();
  std::ofstream(marker) << "1\n";
}

LoadResult FeedLoad(uint16_t port, int seconds, const std::vector<std::string>& tokens,
                    const std::function<std::string(int startAt)>& target) {
  return RunLoad(port, CONNECTIONS, seconds,
                 [&](int t, uint64_t i, Connection& connection, std::vector<double>& latencies,
                     uint64_t& failures) {
                   int startAt = FIRST_TIMESTAMP + static_cast<int>((i * 7919 + t * 104729) % 3000000);
                   auto start = Clock::now();
                   int status = connection.Request("GET", target(startAt), "",
                                                   tokens.empty() ? "" : tokens[t]);
                   latencies.push_back(MsSince(start));
                   if (status != 200) ++failures;
                 });
}

// ---- 10,000 streams ----

// Reads many stream sockets on a few threads (each its own epoll set); hands each complete
// event text ("...\n\n") or each received chunk to a callback of the reading thread.
class StreamReaders {
 public:
  using OnText = std::function<void(int thread, int stream, std::string_view text)>;

  StreamReaders(const std::vector<int>& fds, int threads, OnText onText)
      : fds_(fds), onText_(std::move(onText)) {
    for (int t = 0; t < threads; ++t) {
      int epoll = epoll_create1(0);
      for (size_t i = t; i < fds.size(); i += threads) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &event);
      }
      threads_.emplace_back([this, t, epoll] { Run(t, epoll); });
    }
  }
  ~StreamReaders() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  size_t lost() const { return lost_; }

 private:
  void Run(int thread, int epoll) {
    std::vector<epoll_event> events(512);
    std::vector<char> chunk(1 << 16);
    while (!stop_) {
      int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
      for (int e = 0; e < n; ++e) {
        int index = static_cast<int>(events[e].data.u32);
        ssize_t got = recv(fds_[index], chunk.data(), chunk.size(), 0);
        if (got <= 0) {
          epoll_ctl(epoll, EPOLL_CTL_DEL, fds_[index], nullptr);  // closed: the stream is lost
          ++lost_;
          continue;
        }
        onText_(thread, index, std::string_view(chunk.data(), static_cast<size_t>(got)));
      }
    }
    close(epoll);
  }

  const std::vector<int>& fds_;
  OnText onText_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> lost_{0};
  std::vector<std::thread> threads_;
};

int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

std::string StreamRequest(const std::string& target, const std::string& token) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\nAccept: text/event-stream\r\n\r\n";
}

// Tells when a stream's text holds its first whole event: the response head, then
// "event: ...\ndata: ...\n\n". Keeps only a short tail between chunks.
class FirstEventScanner {
 public:
  // Whether the first event became complete with text (true once).
  bool Feed(std::string_view text) {
    if (done_) return false;
    tail_.append(text.data(), text.size());
    for (;;) {
      const char* marker = stage_ == 0 ? "\r\n\r\n" : stage_ == 1 ? "\ndata: " : "\n\n";
      size_t at = tail_.find(marker);
      if (at == std::string::npos) break;
      tail_.erase(0, at + std::strlen(marker));
      if (++stage_ == 3) return done_ = true;
    }
    if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
    return false;
  }
  bool done() const { return done_; }

 private:
  int stage_ = 0;
  bool done_ = false;
  std::string tail_;
};

struct StreamFanOut {
  Percentiles delay;
  double kibPerStream = 0;
  int opened = 0;
  uint64_t writes = 0, delivered = 0;
};

// Opens STREAMS streams of one story's comments, then writes 100 comments a second for
// `seconds` and measures each event's arrival at each stream.
StreamFanOut FanOut(Process& server, const std::string& token, const std::string& uid,
                    const std::string& storyKey, int seconds) {
  StreamFanOut result;
  std::vector<int> fds;
  const std::string request = StreamRequest("/v1/db/stories/" + storyKey + "/comments?stream=1", token);
  long before = ResidentKib(server.pid);
  for (int i = 0; i < STREAMS; ++i) {
    int fd = ConnectLoopback(server.port);
    if (fd < 0) {
      std::fprintf(stderr, "stream %d could not connect\n", i);
      break;
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  result.opened = static_cast<int>(fds.size());
  constexpr int READERS = 4;
  const int writes = 100 * seconds;
  std::vector<std::atomic<int64_t>> sentAt(writes);
  std::vector<FirstEventScanner> first(fds.size());
  std::atomic<size_t> holding{0};
  std::vector<std::vector<double>> delays(READERS);
  std::vector<std::string> pending(fds.size());
  const std::string marker = "\"path\":\"-FanOut";
  auto onText = [&](int thread, int stream, std::string_view text) {
    if (!first[stream].done()) return;
    std::string& carried = pending[stream];
    carried.append(text.data(), text.size());
    // Each complete event naming a fan-out comment: its delay since the write was sent.
    size_t end;
    while ((end = carried.find("\n\n")) != std::string::npos) {
      size_t at = carried.find(marker);
      if (at != std::string::npos && at < end) {
        int w = std::atoi(carried.c_str() + at + marker.size()) - 1000000;
        if (w >= 0 && w < writes) {
          const int64_t sent = sentAt[w].load();
          const int64_t now = Clock::now().time_since_epoch().count();
          delays[thread].push_back(static_cast<double>(now - sent) / 1e6);
        }
      }
      carried.erase(0, end + 2);
    }
  };
  auto onFirst = [&](int, int stream, std::string_view text) {
    if (first[stream].Feed(text)) ++holding;
  };
  {
    StreamReaders readers(fds, READERS, onFirst);
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (holding + readers.lost() < fds.size() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("  streams opened and holding their first event: %zu of %d\n", holding.load(),
                STREAMS);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long after = ResidentKib(server.pid);
  result.kibPerStream = static_cast<double>(after - before) / std::max<size_t>(1, fds.size());

  {
    StreamReaders readers(fds, READERS, onText);
    Connection writer(server.port);
    const auto began = Clock::now();
    for (int w = 0; w < writes; ++w) {
      std::this_thread::sleep_until(began + std::chrono::milliseconds(10 * w));
      std::string id = "-FanOut" + std::to_string(1000000 + w) + "x" + std::to_string(getpid());
      sentAt[w] = Clock::now().time_since_epoch().count();
      int status = writer.Request("PUT", "/v1/db/stories/" + storyKey + "/comments/" + id,
                                  CommentJson(uid, id, FIRST_TIMESTAMP + w), token);
      if (status != 200) std::fprintf(stderr, "fan-out write answered %d\n", status);
      else ++result.writes;
    }
    // Every event or 30 s more.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    auto arrived = [&] {
      size_t sum = 0;
      for (auto& list : delays) sum += list.size();
      return sum;
    };
    const size_t expected = result.writes * (fds.size() - readers.lost());
    while (Clock::now() < deadline && arrived() < expected)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (readers.lost() > 0) std::printf("  %zu streams were closed by the server\n", readers.lost());
  }
  std::vector<double> all;
  for (auto& list : delays) all.insert(all.end(), list.begin(), list.end());
  result.delivered = all.size();
  result.delay = PercentilesOf(all);
  for (int fd : fds) close(fd);
  return result;
}

// ---- a storm of streams opening on one node ----

constexpr int STORM_STORIES = 3000;

struct Storm {
  double allFirstMs = 0;      // until every stream that stayed holds its whole first event
  int holding = 0, stayed = 0;
  Percentiles healthz;        // /healthz answered during the storm
  uint64_t healthzFailed = 0;
  long peakKib = 0;           // the server's peak resident memory
  double cpuSeconds = 0;      // the server's CPU time from the storm's start to its end
  double cpuAfterSeconds = 0;  // and in the 3 s after
};

long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A board of STORM_STORIES stories on its own server; STREAMS clients open a stream of
// "stories" at once, and every fifth leaves right after sending its request.
Storm StreamStorm(const std::string& dir, const std::string& serverPath, int loops) {
  {
    std::unique_ptr<TreeStore> store = OpenBoardTree(dir);
    std::vector<BoardWrite> batch;
    for (int i = 0; i < STORM_STORIES; ++i)
      batch.push_back(BoardWrite::SetJson(*BoardPath::Parse("stories/" + StoryKey(i)),
                                          StoryJson(AUTHOR, FIRST_TIMESTAMP + i)));
    store->Apply(std::move(batch));
  }
  Process server = Spawn({serverPath, "--listen", "127.0.0.1:0", "--data", dir, "--threads",
                          std::to_string(loops), "--hash-passes", "1", "--hash-memory-kib", "8"},
                         "listening on 127.0.0.1:", true, dir + "/server.log");
  std::string token;
  {
    Connection connection(server.port);
    std::string answer;
    connection.Request("POST", "/v1/auth/signup",
                       "{\"email\":\"storm@example.com\",\"password\":\"bench-password\"}", "",
                       &answer);
    token = Member(answer, "token");
  }
  Storm result;
  std::atomic<bool> stormOver{false};
  std::vector<double> healthz;
  std::thread watcher([&] {
    Connection connection(server.port);
    while (!stormOver) {
      auto start = Clock::now();
      if (connection.Request("GET", "/healthz", "", "") == 200) healthz.push_back(MsSince(start));
      else ++result.healthzFailed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string request = StreamRequest("/v1/db/stories?stream=1", token);
  std::vector<int> fds;
  std::vector<int> left;
  const double cpuBefore = CpuSeconds(server.pid);
  const auto began = Clock::now();
  for (int i = 0; i < STREAMS; ++i) {
    int fd = ConnectLoopback(server.port);
    if (fd < 0) break;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    (i % 5 == 4 ? left : fds).push_back(fd);
  }
  for (int fd : left) close(fd);
  result.stayed = static_cast<int>(fds.size());
  std::vector<FirstEventScanner> first(fds.size());
  std::atomic<int> holding{0};
  {
    StreamReaders readers(fds, 4, [&](int, int stream, std::string_view text) {
      if (first[stream].Feed(text)) ++holding;
    });
    auto deadline = Clock::now() + std::chrono::seconds(240);
    while (holding + static_cast<int>(readers.lost()) < result.stayed && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result.allFirstMs = MsSince(began);
    result.cpuSeconds = CpuSeconds(server.pid) - cpuBefore;
    stormOver = true;
    watcher.join();
    const double cpuEnd = CpuSeconds(server.pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    result.cpuAfterSeconds = CpuSeconds(server.pid) - cpuEnd;
  }
  result.holding = holding;
  result.peakKib = PeakKib(server.pid);
  result.healthz = PercentilesOf(healthz);
  for (int fd : fds) close(fd);
  Stop(server);
  return result;
}

}  // namespace
}  // namespace gh

int main(int argc, char** argv) {
  using namespace gh;
  Log::SetEcho(false);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string phases = argc > 2 ? argv[2] : "fnmwst";
  const int loops = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const char* serverOverride = std::getenv("GH_BENCH_SERVER");
  const std::string serverPath = serverOverride ? serverOverride : GHOSTHUNT_SERVER_PATH;
  auto runs = [&](char phase) { return phases.find(phase) != std::string::npos; };
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const char* kept = std::getenv("GH_BENCH_SERVER_DIR");
  std::string dir;
  if (kept) {
    dir = kept;
  } else {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gh-server-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
  }
  auto built = Clock::now();
  BuildBoard(dir);
  std::printf("board ready in %.0f s\n", MsSince(built) / 1000);

  Process server = Spawn({serverPath, "--listen", "127.0.0.1:0", "--data", dir, "--threads",
                          std::to_string(loops), "--hash-passes", "1", "--hash-memory-kib", "8",
                          "--auth-attempt-burst", "100000", "--auth-attempts-per-minute",
                          "1000000", "--user-writes-per-second", "1000", "--user-write-burst",
                          "1000",
                          // The writers post far faster than any person may.
                          "--comments-per-minute", "1000000", "--comments-per-day", "100000000",
                          "--stories-per-minute", "1000000", "--stories-per-day", "100000000"},
                         "listening on 127.0.0.1:", true, dir + "/server.log");
  std::printf("server on port %u, %ld KiB resident\n", server.port, ResidentKib(server.pid));

  // One account per connection.
  std::vector<std::string> tokens;
  std::vector<std::string> uids;
  {
    Connection connection(server.port);
    for (int i = 0; i < CONNECTIONS; ++i) {
      std::string answer;
      std::string email = "bench" + std::to_string(i) + "-" + std::to_string(getpid()) + "@example.com";
      connection.Request("POST", "/v1/auth/signup",
                         "{\"email\":\"" + email + "\",\"password\":\"bench-password\"}", "", &answer);
      tokens.push_back(Member(answer, "token"));
      uids.push_back(Member(answer, "uid"));
    }
  }

  auto feedTarget = [](int startAt) {
    return "/v1/db/stories?orderBy=timestamp&limitToFirst=10&startAt=" + std::to_string(startAt);
  };
  LoadResult feed;
  if (runs('f')) feed = FeedLoad(server.port, seconds, tokens, feedTarget);
  std::printf("feed page GET, 64 connections: %.0f requests/s, p50 %.2f ms, p99 %.2f ms, %lu failed\n",
              feed.perSecond, feed.p50Ms, feed.p99Ms, static_cast<unsigned long>(feed.failures));

  LoadResult newest;
  double newestCpu = CpuSeconds(server.pid);
  if (runs('n'))
    newest = FeedLoad(server.port, seconds, tokens,
                      [](int) { return std::string("/v1/db/stories?orderBy=timestamp&limitToLast=20"); });
  newestCpu = CpuSeconds(server.pid) - newestCpu;
  std::printf("feed GET (20 newest), %d loops, 64 connections: %.0f requests/s, p50 %.2f ms, "
              "p99 %.2f ms, %lu failed; server CPU %.0f us per request\n",
              loops, newest.perSecond, newest.p50Ms, newest.p99Ms,
              static_cast<unsigned long>(newest.failures),
              newest.perSecond > 0 ? newestCpu * 1e6 / (newest.perSecond * seconds) : 0.0);

  PushKeyMaker keys;
  // The same reads while a writer posts a new newest story 100 times a second: every write
  // changes the answer, so readers share it for 10 ms at most.
  LoadResult mixed;
  int mixedWrites = 0;
  double mixedCpu = CpuSeconds(server.pid);
  if (runs('m')) {
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      Connection connection(server.port);
      auto next = Clock::now();
      while (writing.load()) {
        const int timestamp = FIRST_TIMESTAMP + STORIES + mixedWrites;
        if (connection.Request("PUT", "/v1/db/stories/" + keys.MakeKey(),
                               StoryJson(uids[0], timestamp), tokens[0]) == 200)
          ++mixedWrites;
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
    mixed = FeedLoad(server.port, seconds, tokens, [](int) {
      return std::string("/v1/db/stories?orderBy=timestamp&limitToLast=20");
    });
    writing = false;
    writer.join();
  }
  mixedCpu = CpuSeconds(server.pid) - mixedCpu;
  std::printf("feed GET (20 newest) with 100 stories posted a second, %d loops: %.0f requests/s, "
              "p50 %.2f ms, p99 %.2f ms, %lu failed, %d stories posted; server CPU %.0f us per "
              "request\n",
              loops, mixed.perSecond, mixed.p50Ms, mixed.p99Ms,
              static_cast<unsigned long>(mixed.failures), mixedWrites,
              mixed.perSecond > 0 ? mixedCpu * 1e6 / (mixed.perSecond * seconds) : 0.0);

  LoadResult writes;
  if (runs('w')) writes = RunLoad(
      server.port, CONNECTIONS, seconds,
      [&](int t, uint64_t i, Connection& connection, std::vector<double>& latencies,
          uint64_t& failures) {
        std::string id = keys.MakeKey();
        std::string story = StoryKey(static_cast<int>((i * 31 + t) % STORIES_WITH_COMMENTS));
        auto start = Clock::now();
        int status = connection.Request("PUT", "/v1/db/stories/" + story + "/comments/" + id,
                                        CommentJson(uids[t], id, FIRST_TIMESTAMP), tokens[t]);
        latencies.push_back(MsSince(start));
        if (status != 200) ++failures;
      });
  std::printf("comment writes, 64 connections: %.0f writes/s, p50 %.2f ms, p99 %.2f ms, %lu failed\n",
              writes.perSecond, writes.p50Ms, writes.p99Ms, static_cast<unsigned long>(writes.failures));

  StreamFanOut fanOut;
  if (runs('s'))
    fanOut = FanOut(server, tokens[0], uids[0], StoryKey(STORIES_WITH_COMMENTS + 1), seconds);
  std::printf("%d streams, 100 writes/s for %d s: %lu of %lu events delivered, delay p50 %.1f ms, "
              "p99 %.1f ms, max %.1f ms; %.1f KiB resident per idle stream\n",
              fanOut.opened, seconds, static_cast<unsigned long>(fanOut.delivered),
              static_cast<unsigned long>(fanOut.writes * fanOut.opened), fanOut.delay.p50,
              fanOut.delay.p99, fanOut.delay.max, fanOut.kibPerStream);
  Stop(server);

  if (runs('t')) {
    Storm storm = StreamStorm(dir + "/storm-" + std::to_string(getpid()), serverPath, loops);
    std::printf("storm: %d clients open a stream of a %d-story node at once (1 in 5 leaves at "
                "once): %d of %d that stayed hold the whole value after %.0f ms; /healthz during "
                "it p50 %.1f ms, p99 %.1f ms, max %.1f ms, %lu failed; server peak %ld MiB, "
                "%.1f CPU s during, %.2f CPU s in the 3 s after\n",
                STREAMS, STORM_STORIES, storm.holding, storm.stayed, storm.allFirstMs,
                storm.healthz.p50, storm.healthz.p99, storm.healthz.max,
                static_cast<unsigned long>(storm.healthzFailed), storm.peakKib / 1024,
                storm.cpuSeconds, storm.cpuAfterSeconds);
    std::filesystem::remove_all(dir + "/storm-" + std::to_string(getpid()));
  }

  if (!kept) std::filesystem::remove_all(dir);
  return 0;
}
