// ghosthunt-server under load, on loopback, with a load client of our own:
//   1. feed page GETs (order by timestamp, first 10, start-at) at 64 connections;
//   2. comment writes at 64 connections;
//   3. 10,000 open streams of one story's comments: a write's arrival at every stream, and the
//      server's memory per idle stream.
// The board holds 1,000,000 stories (1,000 with 100 comments); it is built in a temporary folder
// of this run (removed at the end), or once in $GH_BENCH_SERVER_DIR (kept and reused). The
// server runs with --threads 2. Usage: server_bench [seconds per load phase, default 10]
// [phases, default "fws": feed, writes, streams]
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
#include <random>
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

// Builds the board's tree file in dir unless a complete one is there.
void BuildBoard(const std::string& dir) {
  const std::string marker = dir + "/complete";
  if (std::filesystem::exists(marker)) return;
  std::filesystem::create_directories(dir);
  std::printf("building a board of %d stories in %s ...\n", STORIES, dir.c_str());
  StoreLocation where;
  where.filePath = dir + "/board.db";
  TreeStore::Options options;
  options.indexes = AccessRules::Default().indexes();
  auto store = StorageEngines::OpenTreeStore(where, options);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.message().c_str());
    std::exit(1);
  }
  std::vector<BoardWrite> batch;
  auto flush = [&] {
    for (const Status& status : (*store)->Apply(std::move(batch)))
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

struct StreamFanOut {
  double p50Ms = 0, p99Ms = 0, maxMs = 0;
  double kibPerStream = 0;
  int opened = 0;
};

StreamFanOut FanOut(Process& server, const std::string& token, const std::string& uid,
                    const std::string& storyKey) {
  StreamFanOut result;
  int epoll = epoll_create1(0);
  std::vector<int> fds;
  std::vector<std::string> received(STREAMS);
  const std::string target = "/v1/db/stories/" + storyKey + "/comments?stream=1";
  long before = ResidentKib(server.pid);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              token + "\r\nAccept: text/event-stream\r\n\r\n";
  for (int i = 0; i < STREAMS; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::fprintf(stderr, "stream %d could not connect\n", i);
      if (fd >= 0) close(fd);
      break;
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<uint32_t>(fds.size());
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    fds.push_back(fd);
  }
  result.opened = static_cast<int>(fds.size());
  // Reads whatever arrived; calls seen(stream) for each stream whose text now holds `needle`.
  std::vector<epoll_event> events(1024);
  size_t lost = 0;
  auto pump = [&](int timeoutMs, const std::string& needle, std::vector<bool>& done, size_t& doneCount,
                  const std::function<void(int)>& seen) {
    int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
    char chunk[65536];
    for (int e = 0; e < n; ++e) {
      int index = static_cast<int>(events[e].data.u32);
      ssize_t got = recv(fds[index], chunk, sizeof chunk, 0);
      if (got <= 0) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, fds[index], nullptr);  // closed: the stream is lost
        ++lost;
        continue;
      }
      received[index].append(chunk, got);
      if (!done[index] && received[index].find(needle) != std::string::npos) {
        done[index] = true;
        ++doneCount;
        if (seen) seen(index);
        received[index].clear();
      }
    }
  };
  {
    std::vector<bool> done(fds.size(), false);
    size_t count = 0;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (count + lost < fds.size() && Clock::now() < deadline) pump(100, "\n\n", done, count, {});
    std::printf("  streams opened and holding their first event: %zu of %d\n", count, STREAMS);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long after = ResidentKib(server.pid);
  result.kibPerStream = static_cast<double>(after - before) / std::max<size_t>(1, fds.size());

  Connection writer(server.port);
  std::vector<double> delays;
  for (int w = 0; w < 20; ++w) {
    std::string id = "-FanOut" + std::to_string(1000000 + w) + std::to_string(getpid());
    std::vector<bool> done(fds.size(), false);
    size_t count = 0;
    auto start = Clock::now();
    int status = writer.Request("PUT", "/v1/db/stories/" + storyKey + "/comments/" + id,
                                CommentJson(uid, id, FIRST_TIMESTAMP + w), token);
    if (status != 200) std::fprintf(stderr, "fan-out write answered %d\n", status);
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (count + lost < fds.size() && Clock::now() < deadline)
      pump(50, id, done, count, [&](int) { delays.push_back(MsSince(start)); });
    if (count + lost < fds.size()) std::printf("  write %d reached %zu streams\n", w, count);
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty()) {
    result.p50Ms = delays[delays.size() / 2];
    result.p99Ms = delays[delays.size() * 99 / 100];
    result.maxMs = delays.back();
  }
  if (lost > 0) std::printf("  %zu streams were closed by the server\n", lost);
  for (int fd : fds) close(fd);
  close(epoll);
  return result;
}

}  // namespace
}  // namespace gh

int main(int argc, char** argv) {
  using namespace gh;
  Log::SetEcho(false);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string phases = argc > 2 ? argv[2] : "fws";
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

  Process server = Spawn({GHOSTHUNT_SERVER_PATH, "--listen", "127.0.0.1:0", "--data", dir,
                          "--threads", "2", "--hash-passes", "1", "--hash-memory-kib", "8",
                          "--auth-attempt-burst", "100000", "--auth-attempts-per-minute",
                          "1000000"},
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

  PushKeyMaker keys;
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
  if (runs('s')) fanOut = FanOut(server, tokens[0], uids[0], StoryKey(STORIES_WITH_COMMENTS + 1));
  std::printf("%d streams: a write reaches them all, p50 %.1f ms, p99 %.1f ms, max %.1f ms; "
              "%.1f KiB resident per idle stream\n",
              fanOut.opened, fanOut.p50Ms, fanOut.p99Ms, fanOut.maxMs, fanOut.kibPerStream);
  Stop(server);

  if (!kept) std::filesystem::remove_all(dir);
  return 0;
}
