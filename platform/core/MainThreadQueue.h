// MainThreadQueue: work posted from any thread to run on the main thread at the start of the
// next frame, in the order posted. One queue per process.
#pragma once

#include <functional>
#include <vector>
#include "platform/core/ThreadSafety.h"

namespace gh {

class MainThreadQueue {
 public:
  static MainThreadQueue& Get();

  // Any thread. The function runs on the main thread during the next frame's continuation step.
  // Calls the wake-up (if one is set) after queuing, so a loop waiting for events runs a frame.
  void Post(std::function<void()> work);

  // Main thread, before any worker posts (or nullptr to clear it, after they have stopped):
  // called from the posting thread after each Post(); it must be safe to call from any thread
  // and must not post.
  void SetWakeUp(void (*wakeUp)());

  // Main thread only. Runs everything posted before the call; work posted while running waits
  // for the next call. Returns how many ran.
  size_t RunPending();

 private:
  Mutex mutex_;
  void (*wakeUp_)() GH_GUARDED_BY(mutex_) = nullptr;
  std::vector<std::function<void()>> pending_ GH_GUARDED_BY(mutex_);
  std::vector<std::function<void()>> running_;
};

// Shorthand for MainThreadQueue::Get().Post(work).
inline void PostToMainThread(std::function<void()> work) {
  MainThreadQueue::Get().Post(std::move(work));
}

}  // namespace gh
