// WorkQueue: a fixed number of threads of its own that run posted work, in the order posted
// (with more than one thread, two pieces may overlap; with one, each runs alone, in order).
//
// Stop() ends the queue in the way chosen at construction:
// - Drain: work already posted still runs, then the threads end;
// - Discard: the pieces running finish, every piece not started is destroyed unrun (so a task
//   completer it holds ends its task canceled), then the threads end.
// Either way, work posted with PostAfter whose time has not come is destroyed unrun, and work
// posted once Stop() has begun (also by the queue's own work while it drains) is destroyed
// unrun at once. The destructor stops. Work never runs on the posting thread.
//
// Threads: Post, PostAfter, Busy, IsWorkerThread and Pause may be called from any thread; Stop
// from any thread but the queue's own. Unrun work is destroyed outside the queue's lock, so a
// destructor may post to this queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/core/ThreadSafety.h"

namespace gh {

class WorkQueue {
 public:
  enum class AtStop { Drain, Discard };
  using Work = std::function<void()>;

  WorkQueue(size_t threads, AtStop atStop);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void Post(Work work) GH_EXCLUDES(mutex_);
  // Runs `work` once `delay` has passed (then in turn with work posted meanwhile).
  void PostAfter(std::chrono::milliseconds delay, Work work) GH_EXCLUDES(mutex_);
  void Stop() GH_EXCLUDES(mutex_);

  // Whether posted work is waiting or running (work posted with PostAfter counts once due).
  bool Busy() const GH_EXCLUDES(mutex_);
  // Whether the calling thread is one of the queue's threads.
  bool IsWorkerThread() const;
  // Waits `duration`, or less once Stop() has begun. Returns false when it has: work that
  // waits in steps (a retry, a sound playing out) ends early then.
  bool Pause(std::chrono::milliseconds duration) GH_EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;
  void Run() GH_EXCLUDES(mutex_);
  // Moves delayed work whose time has come to the queue.
  void TakeDue(Clock::time_point now) GH_REQUIRES(mutex_);

  const AtStop atStop_;
  mutable Mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> queue_ GH_GUARDED_BY(mutex_);
  std::multimap<Clock::time_point, Work> delayed_ GH_GUARDED_BY(mutex_);
  size_t running_ GH_GUARDED_BY(mutex_) = 0;
  bool stopping_ GH_GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;  // set in the constructor, joined by Stop
  bool joined_ = false;               // Stop's own (Stop is not called concurrently with itself)
};

}  // namespace gh
