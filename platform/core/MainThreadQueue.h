// MainThreadQueue: work posted from any thread to run on the main thread at the start of the
// next frame, in the order posted. One queue per process.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace gh {

class MainThreadQueue {
 public:
  static MainThreadQueue& Get();

  // Any thread. The function runs on the main thread during the next frame's continuation step.
  void Post(std::function<void()> work);

  // Main thread only. Runs everything posted before the call; work posted while running waits
  // for the next call. Returns how many ran.
  size_t RunPending();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  std::vector<std::function<void()>> running_;
};

// Shorthand for MainThreadQueue::Get().Post(work).
inline void PostToMainThread(std::function<void()> work) {
  MainThreadQueue::Get().Post(std::move(work));
}

}  // namespace gh
