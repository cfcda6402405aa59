// Helpers shared by the board tests: a temporary folder, a cheap password cost, and a way to
// play the main thread while waiting.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "board/AccountStore.h"
#include "platform/core/MainThreadQueue.h"

namespace gh::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gh-board-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The least Argon2id cost libsodium takes: keeps the tests quick. Never use it outside tests.
inline void UseTestPasswordCost(AccountStore::Options& options) {
  options.hashPasses = 1;
  options.hashMemoryBytes = 8192;
}

// Runs the main-thread queue until done() holds or ten seconds pass; returns done().
inline bool PumpMainThreadUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    MainThreadQueue::Get().RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  MainThreadQueue::Get().RunPending();
  return done();
}

// Runs the main-thread queue for a while.
inline void PumpMainThreadFor(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    MainThreadQueue::Get().RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace gh::test
