// ghosthunt-server under load, on loopback, with a load client of our own:
//   1. feed page GETs (order by timestamp, first 10, start-at) at 64 connections;
//   2. comment writes at 64 connections;
//   3. 10,000 open streams of one story's comments: a write's arrival at every stream, and the
//      server's memory per idle stream;
//   4. with GH_JSON_SERVER=/path/to/json-server: the same feed load against json-server serving
//      a 10,000-story copy, and the throughput ratio.
// The board holds 1,000,000 stories (1,000 with 100 comments); it is built once in
// $GH_BENCH_SERVER_DIR (kept and reused) or in a temporary folder. The server runs with
// --threads 2. Usage: server_bench [seconds per load phase, default 10] [phases, default "fwsj":
// feed, writes, streams, json-server]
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
#include "board/TreeStore.h"
#include "platform/board/PushKeyMaker.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

using Clock = std::chrono::steady_clock;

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
  TreeStore::Options options;
  options.filePath = dir + "/board.db";
  options.indexes = AccessRules::Default().indexes();
  auto store = TreeStore::Open(options);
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

// ---- the server process ----

struct Process {
  pid_t pid = -1;
  uint16_t port = 0;
};

Process Spawn(std::vector<std::string> args, const std::string& readyMarker, bool portFromOutput,
              const std::string& logPath, uint16_t port = 0) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  Process process;
  process.pid = fork();
  if (process.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[4096];
  auto deadline = Clock::now() + std::chrono::seconds(60);
  if (readyMarker.empty()) process.port = port;
  while (process.port == 0 && Clock::now() < deadline) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, n);
    if (size_t at = output.find(readyMarker); at != std::string::npos) {
      process.port = portFromOutput ? std::stoi(output.substr(at + readyMarker.size())) : port;
      break;
    }
  }
  if (process.port == 0) {
    std::fprintf(stderr, "could not start %s:\n%s\n", args[0].c_str(), output.c_str());
    std::exit(1);
  }
  // The rest of the output goes to a log file beside the data, for a look after the run.
  std::thread([fd = fds[0], log = std::string(logPath)] {
    std::ofstream file(log, std::ios::app);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) file.write(chunk, n).flush();
    close(fd);
  }).detach();
  return process;
}

void Stop(Process& process) {
  kill(process.pid, SIGTERM);
  int status;
  waitpid(process.pid, &status, 0);
}

long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// ---- a blocking HTTP/1.1 connection with keep-alive ----

class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Sends a request and reads the answer; returns the status (0 on a broken connection).
  int Request(const std::string& method, const std::string& target, const std::string& body,
              const std::string& token, std::string* answer = nullptr) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty() || method == "PUT" || method == "POST")
      request += "Content-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return 0;
    return ReadAnswer(answer);
  }

 private:
  bool Fill() {
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, n);
    return true;
  }

  int ReadAnswer(std::string* answer) {
    size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    std::string head = buffer_.substr(0, headEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int status = std::atoi(head.c_str() + 9);
    size_t at = headEnd + 4;
    std::string body;
    if (size_t length = head.find("content-length:"); length != std::string::npos) {
      size_t size = std::stoul(head.substr(length + 15));
      while (buffer_.size() < at + size)
        if (!Fill()) return 0;
      body = buffer_.substr(at, size);
      buffer_.erase(0, at + size);
    } else if (head.find("transfer-encoding: chunked") != std::string::npos) {
      buffer_.erase(0, at);
      for (;;) {
        size_t lineEnd;
        while ((lineEnd = buffer_.find("\r\n")) == std::string::npos)
          if (!Fill()) return 0;
        size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
        while (buffer_.size() < lineEnd + 2 + size + 2)
          if (!Fill()) return 0;
        body += buffer_.substr(lineEnd + 2, size);
        buffer_.erase(0, lineEnd + 2 + size + 2);
        if (size == 0) break;
      }
    }
    if (answer) *answer = std::move(body);
    return status;
  }

  int fd_ = -1;
  std::string buffer_;
};

std::string Member(const std::string& json, const std::string& name) {
  Result<Json> parsed = Json::Parse(json);
  if (!parsed || !parsed->isObject() || !parsed->Find(name)) return {};
  return parsed->Find(name)->isString() ? parsed->Find(name)->asString() : "";
}

struct LoadResult {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  uint64_t failures = 0;
};

// Runs `connections` threads, each sending requests made by next(thread, i) for `seconds`.
LoadResult RunLoad(uint16_t port, int connections, int seconds,
                   const std::function<void(int thread, uint64_t i, Connection&, std::vector<double>&,
                                            uint64_t& failures)>& step) {
  std::vector<std::vector<double>> latencies(connections);
  std::vector<uint64_t> failures(connections, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto began = Clock::now();
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      Connection connection(port);
      for (uint64_t i = 0; !stop && connection.ok(); ++i) step(t, i, connection, latencies[t], failures[t]);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  std::vector<double> all;
  LoadResult result;
  for (int t = 0; t < connections; ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    result.failures += failures[t];
  }
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    result.perSecond = all.size() / elapsed;
    result.p50Ms = all[all.size() / 2];
    result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return result;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

void WriteJsonServerCopy(const std::string& path) {
  std::ofstream file(path);
  file << "{\"stories\":[";
  for (int i = 0; i < 10000; ++i) {
    std::string story = StoryJson(AUTHOR, FIRST_TIMESTAMP + i / 2 * 7);
    file << (i ? "," : "") << "{\"id\":\"" << StoryKey(i) << "\"," << story.substr(1);
  }
  file << "]}\n";
}

}  // namespace
}  // namespace gh

int main(int argc, char** argv) {
  using namespace gh;
  Log::SetEcho(false);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string phases = argc > 2 ? argv[2] : "fwsj";
  auto runs = [&](char phase) { return phases.find(phase) != std::string::npos; };
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const char* kept = std::getenv("GH_BENCH_SERVER_DIR");
  std::string dir = kept ? kept : (std::filesystem::temp_directory_path() / "gh-server-bench").string();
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

  if (const char* jsonServer = std::getenv("GH_JSON_SERVER"); jsonServer && runs('j')) {
    const std::string copy = dir + "/json-server-copy.json";
    WriteJsonServerCopy(copy);
    uint16_t port = 39000 + getpid() % 1000;
    Process other = Spawn({jsonServer, "--port", std::to_string(port), "--quiet", copy}, "", false,
                          dir + "/json-server.log", port);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    LoadResult theirs = FeedLoad(port, seconds, {}, [](int startAt) {
      return "/stories?_sort=timestamp&_limit=10&timestamp_gte=" +
             std::to_string(FIRST_TIMESTAMP + (startAt - FIRST_TIMESTAMP) % 35000);
    });
    std::printf("json-server, 10,000 stories, 64 connections: %.0f requests/s, p50 %.2f ms, "
                "p99 %.2f ms, %lu failed\n",
                theirs.perSecond, theirs.p50Ms, theirs.p99Ms,
                static_cast<unsigned long>(theirs.failures));
    if (theirs.perSecond > 0)
      std::printf("feed throughput ratio (ghosthunt-server on 1,000,000 / json-server on 10,000): "
                  "%.1f\n",
                  feed.perSecond / theirs.perSecond);
    Stop(other);
  }
  return 0;
}
