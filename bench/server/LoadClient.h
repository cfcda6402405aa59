// The load client of the server benchmarks: starting and stopping a server process, blocking
// HTTP/1.1 connections with keep-alive, and closed-loop load over several connections with
// latency percentiles. Loopback only; every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Json.h"

namespace gh::bench {

using Clock = std::chrono::steady_clock;

// Port 0 means not ready yet: Spawn waits for it to change, and gives up if it never does. The pid
// is what Stop signals and reaps.
struct Process {
  pid_t pid = -1;
  uint16_t port = 0;
};

// Forks, runs args[0] in the child and reads the child's output until readyMarker appears. The
// port is then the number printed after the marker, or the caller's port if portFromOutput is
// false. An empty marker takes the caller's port without waiting. If no port results, the whole
// benchmark exits with the output gathered so far.
inline Process Spawn(std::vector<std::string> args, const std::string& readyMarker,
                     bool portFromOutput, const std::string& logPath, uint16_t port = 0) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  Process process;
  process.pid = fork();
  if (process.pid == 0) {
    // Both output streams go into the one pipe, so the marker is found on either and a startup
    // error shows up in the failure message.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers copied from the parent.
    _exit(127);
  }
  // The parent must give up its write end, or read would not report end of file when the child
  // dies early and the loop would hang.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  auto deadline = Clock::now() + std::chrono::seconds(60);
  if (readyMarker.empty()) process.port = port;
  while (process.port == 0 && Clock::now() < deadline) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, n);
    // The search covers all output so far, because one read may end in the middle of the marker.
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
    // This detached thread now owns the pipe's read end. It keeps draining it, since a full pipe
    // would block the server on its next write.
    std::ofstream file(log, std::ios::app);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) file.write(chunk, n).flush();
    close(fd);
  }).detach();
  return process;
}

inline void Stop(Process& process) {
  kill(process.pid, SIGTERM);
  int status;
  // Waiting for the exit also reaps the child, so a caller can remove the data folder afterwards
  // without the server still writing there.
  waitpid(process.pid, &status, 0);
}

inline long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  // No VmRSS line, as when the process is gone, counts as 0.
  return 0;
}

// The CPU time (user and system) a process has used so far, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one. Skipping ") " lands on field 3, which is why the loop starts at
  // 3.
  size_t close = text.rfind(')');
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  // Both counters are in clock ticks: at 100 ticks a second, 200 user and 50 system ticks make 2.5
  // s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- a blocking HTTP/1.1 connection with keep-alive ----

class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Without this, small writes could be held back for an earlier acknowledgement, which would
    // distort the latencies.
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
    // PUT and POST state a length even for an empty body, so the server knows not to wait for one.
    if (!body.empty() || method == "PUT" || method == "POST")
      request +=
          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n";
    request += "\r\n" + body;
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      return 0;
    return ReadAnswer(answer);
  }

 private:
  // Returns false alike for a closed connection and a receive error; ReadAnswer turns both into
  // status 0.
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
    // Header names are case-insensitive, so the searches below run on a lower-cased copy; the body
    // keeps its case.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The status follows the nine characters of "http/1.1 ".
    int status = std::atoi(head.c_str() + 9);
    size_t at = headEnd + 4;
    std::string body;
    if (size_t length = head.find("content-length:"); length != std::string::npos) {
      size_t size = std::stoul(head.substr(length + 15));
      while (buffer_.size() < at + size)
        if (!Fill()) return 0;
      body = buffer_.substr(at, size);
      // Only this answer is removed, so bytes already received after it stay for the next call.
      buffer_.erase(0, at + size);
    } else if (head.find("transfer-encoding: chunked") != std::string::npos) {
      buffer_.erase(0, at);
      for (;;) {
        size_t lineEnd;
        while ((lineEnd = buffer_.find("\r\n")) == std::string::npos)
          if (!Fill()) return 0;
        size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
        // A chunk is its size line, the data and a closing line break: "5\r\nhello\r\n" has
        // lineEnd 1 and needs 1 + 2 + 5 + 2 = 10 bytes.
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

// Gives an empty string for invalid JSON, a non-object, an absent member or a member that is not a
// string.
inline std::string Member(const std::string& json, const std::string& name) {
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
inline LoadResult RunLoad(
    uint16_t port, int connections, int seconds,
    const std::function<void(int thread, uint64_t i, Connection&, std::vector<double>&,
                             uint64_t& failures)>& step) {
  // Each thread writes only to its own slot, and the slots are merged after the joins, so no lock
  // is needed.
  std::vector<std::vector<double>> latencies(connections);
  std::vector<uint64_t> failures(connections, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto began = Clock::now();
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      Connection connection(port);
      for (uint64_t i = 0; !stop && connection.ok(); ++i)
        step(t, i, connection, latencies[t], failures[t]);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  // Measured after the joins, because a step under way when stop is set still finishes and its
  // latency counts.
  double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  std::vector<double> all;
  LoadResult result;
  for (int t = 0; t < connections; ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    result.failures += failures[t];
  }
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    // The rate counts recorded latencies, including those of failed requests if step records them.
    result.perSecond = all.size() / elapsed;
    result.p50Ms = all[all.size() / 2];
    result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return result;
}

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// p50, p99 and the largest of latencies (sorted in place).
struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};
// With 200 latencies, p50 is the sorted entry at index 100 and p99 the one at 198. An empty list
// gives zeros.
inline Percentiles PercentilesOf(std::vector<double>& latencies) {
  Percentiles result;
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return result;
  result.p50 = latencies[latencies.size() / 2];
  result.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  result.max = latencies.back();
  return result;
}

}  // namespace gh::bench
