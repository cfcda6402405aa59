/*
 * Runs posted work on one thread: Post queues it under the mutex and wakes Run, which takes one
 * piece at a time until Stop sets stopping_ and joins.
 */
#include "platform/board/SerialWorker.h"

namespace gh {

SerialWorker::SerialWorker() : thread_([this] { Run(); }) {}

void SerialWorker::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::Run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        queue_.clear();  // unrun: their tasks end canceled
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock held, so the work may itself call Post.
    work();
  }
}

}  // namespace gh
