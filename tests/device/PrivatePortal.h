// PrivatePortal: a session bus of the test's own (dbus-daemon), named in the test process's
// DBUS_SESSION_BUS_ADDRESS, with the file chooser's portal stand-in (portal_standin.py) on it
// when asked. Answer() sets what the stand-in answers next; Questions() gives what it was asked.
// Everything started is ended, and the address put back, with the object.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/MainThreadQueue.h"

extern char** environ;

namespace gh {

class PrivatePortal {
 public:
  // `folder`: where the stand-in keeps its answer and questions (made here).
  PrivatePortal(std::filesystem::path folder, bool withPortal) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--print-address"};
    Spawn(args, &actions, &daemon_);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    address_ = line;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    if (withPortal) {
      Answer(R"({"response": 1})");
      // Debian's interpreter, which python3-dbus and python3-gi are installed for.
      Spawn({"/usr/bin/python3", GHOSTHUNT_SOURCE_ROOT "/tests/device/portal_standin.py", folder_.string()},
            nullptr, &portal_);
      for (int i = 0; i < 200 && !std::filesystem::exists(folder_ / "ready"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
  }
  ~PrivatePortal() {
    for (pid_t pid : {portal_, daemon_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  PrivatePortal(const PrivatePortal&) = delete;
  PrivatePortal& operator=(const PrivatePortal&) = delete;

  bool ready() const {
    return !address_.empty() && (portal_ <= 0 || std::filesystem::exists(folder_ / "ready"));
  }
  void Answer(const std::string& json) { std::ofstream(folder_ / "answer.json") << json; }
  // The lines the stand-in wrote: one JSON object per question (and per Close).
  std::vector<std::string> Questions() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "questions.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs the main-thread queue until `done` holds, or about five seconds have passed.
  template <class Condition>
  static bool RunUntil(Condition done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      MainThreadQueue::Get().RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

 private:
  static void Spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions, pid_t* pid) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(pid, argv[0], actions, nullptr, argv.data(), environ) != 0) *pid = -1;
  }

  std::filesystem::path folder_;
  std::optional<std::string> saved_;
  std::string address_;
  pid_t daemon_ = -1;
  pid_t portal_ = -1;
};

}  // namespace gh
