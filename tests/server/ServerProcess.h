// ServerProcess: a real ghosthunt-server started by a test on a free loopback port, with a
// cheap password cost and request limits out of the way (a test that checks a limit sets its
// own), stopped with SIGTERM. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gh::test {

class ServerProcess {
 public:
  // Starts the server on dataDir with the extra flags; port 0 picks a free one. Check ok().
  ServerProcess(const std::string& dataDir, std::vector<std::string> flags = {},
                uint16_t port = 0) {
    std::vector<std::string> args = {GHOSTHUNT_SERVER_PATH,
                                     "--listen", "127.0.0.1:" + std::to_string(port),
                                     "--data", dataDir,
                                     "--threads", "2",
                                     "--hash-passes", "1",
                                     "--hash-memory-kib", "8",
                                     "--auth-attempt-burst", "1000",
                                     "--auth-attempts-per-minute", "100000",
                                     "--user-write-burst", "100000",
                                     "--user-writes-per-second", "100000",
                                     "--stories-per-minute", "100000",
                                     "--stories-per-day", "100000",
                                     "--comments-per-minute", "100000",
                                     "--comments-per-day", "100000"};
    args.insert(args.end(), flags.begin(), flags.end());
    Spawn(args);
  }
  ~ServerProcess() { Stop(); }

  bool ok() const { return port_ != 0; }
  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What the server printed so far (stdout and stderr).
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // True once the server has printed text (its output reaches us through a pipe, so a line it
  // logged before answering may arrive after the answer); waits at most 5 s.
  bool WaitForOutput(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Sends SIGTERM and waits (at most 15 s, then SIGKILL); returns the exit status, or -1.
  int Stop() {
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    exitStatus_ = Reap(std::chrono::seconds(15));
    return exitStatus_;
  }
  // Waits for the process to end on its own (at most 10 s); returns the exit status, or -1.
  int WaitForExit() {
    if (pid_ <= 0) return exitStatus_;
    exitStatus_ = Reap(std::chrono::seconds(10));
    return exitStatus_;
  }

 private:
  void Spawn(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test leaves no server behind
      dup2(pipeFds[1], 1);
      dup2(pipeFds[1], 2);
      close(pipeFds[0]);
      close(pipeFds[1]);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    readFd_ = pipeFds[0];
    const std::string marker = "listening on 127.0.0.1:";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{readFd_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(readFd_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, n);
      if (size_t at = output_.find(marker); at != std::string::npos) {
        port_ = static_cast<uint16_t>(std::stoi(output_.substr(at + marker.size())));
        break;
      }
    }
    // Keep reading the server's output so it never blocks on a full pipe.
    drain_ = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(readFd_, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, n);
      }
    });
  }

  int Reap(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    int result = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (result == -1 && waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (drain_.joinable()) drain_.join();
    close(readFd_);
    return result;
  }

  pid_t pid_ = -1;
  int readFd_ = -1;
  uint16_t port_ = 0;
  int exitStatus_ = -1;
  mutable std::mutex mutex_;
  std::string output_;
  std::thread drain_;
};

}  // namespace gh::test
