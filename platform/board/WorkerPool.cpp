/*
 * Runs posted functions on a fixed set of threads. Post appends to the queue and wakes one worker;
 * each worker loops in Run, taking the front entry. The mutex guards both the queue and stopping_,
 * which the destructor sets to end the loops.
 */
#include "platform/board/WorkerPool.h"

#include <algorithm>

namespace gh {

WorkerPool::WorkerPool(size_t threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  // Every sleeping worker must wake and see stopping_, or its join would never return.
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(2);
  return pool;
}

void WorkerPool::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

bool WorkerPool::IsWorkerThread() const {
  auto id = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == id; });
}

void WorkerPool::Run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and work posted before this worker began to wait.
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is released by now, so the work may call Post itself and other workers can proceed.
    work();
  }
}

}  // namespace gh
