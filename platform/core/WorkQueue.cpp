/*
 * Posted work waits in a queue and delayed work in a map sorted by deadline; the threads move due
 * entries from the map to the back of the queue and run from its front. One mutex guards this
 * state, and one condition variable wakes both idle threads and callers in Pause. Stop sets a flag
 * that ends intake, then joins the threads.
 */
#include "platform/core/WorkQueue.h"

#include <algorithm>
#include <cassert>

namespace gh {

WorkQueue::WorkQueue(size_t threads, AtStop atStop) : atStop_(atStop) {
  assert(threads > 0);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkQueue::~WorkQueue() { Stop(); }

void WorkQueue::Post(Work work) {
  {
    MutexLock lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(work));
      // A moved-from std::function has an unspecified state, so it is emptied explicitly: empty
      // below means accepted.
      work = nullptr;
    }
  }
  if (!work) wake_.notify_one();
  // Otherwise the queue is stopping: `work` is destroyed here, outside the lock.
}

void WorkQueue::PostAfter(std::chrono::milliseconds delay, Work work) {
  {
    MutexLock lock(mutex_);
    if (!stopping_) {
      delayed_.emplace(Clock::now() + delay, std::move(work));
      work = nullptr;
    }
  }
  // Every thread, so one that waits for a later deadline sees the earlier one.
  if (!work) wake_.notify_all();
}

void WorkQueue::Stop() {
  assert(!IsWorkerThread());
  // Declared outside the lock's scope, so dropped work is destroyed as Stop returns, after the
  // threads are joined.
  std::deque<Work> unrun;
  std::multimap<Clock::time_point, Work> notDue;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    if (atStop_ == AtStop::Discard) unrun.swap(queue_);
    notDue.swap(delayed_);
  }
  wake_.notify_all();
  // The destructor calls Stop again, and a thread can be joined only once.
  if (!joined_) {
    for (std::thread& thread : threads_) thread.join();
    joined_ = true;
  }
}

bool WorkQueue::Busy() const {
  MutexLock lock(mutex_);
  return running_ > 0 || !queue_.empty();
}

bool WorkQueue::IsWorkerThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == self; });
}

bool WorkQueue::Pause(std::chrono::milliseconds duration) {
  const Clock::time_point until = Clock::now() + duration;
  MutexLock lock(mutex_);
  while (!stopping_ && Clock::now() < until) lock.WaitUntil(wake_, until);
  return !stopping_;
}

void WorkQueue::TakeDue(Clock::time_point now) {
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    queue_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

void WorkQueue::Run() {
  for (;;) {
    Work work;
    {
      MutexLock lock(mutex_);
      for (;;) {
        if (!stopping_) TakeDue(Clock::now());
        if (!queue_.empty()) break;
        if (stopping_) return;  // drained, or discarded by Stop
        if (delayed_.empty()) {
          lock.Wait(wake_);
        } else {
          // The loop starts over after a wake, since another thread may have taken the work or an
          // earlier deadline come in.
          lock.WaitUntil(wake_, delayed_.begin()->first);
        }
      }
      work = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // Runs without the lock, so work may post to this queue.
    work();
    work = nullptr;  // what it holds goes before the queue counts it done
    MutexLock lock(mutex_);
    --running_;
  }
}

}  // namespace gh
