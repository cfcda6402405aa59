#include "board/PasswordHasher.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/board/ErrorCode.h"

namespace gh {

PasswordHasher::PasswordHasher(unsigned threads, size_t queue)
    : threadCount_(std::max(1u, threads)), most_(threadCount_ + queue) {
  for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Serve(); });
}

PasswordHasher::~PasswordHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

Status PasswordHasher::Run(const std::function<void()>& work, int64_t* retryAfterMs) {
  Job job{&work};
  std::unique_lock lock(mutex_);
  if (inHand_ >= most_) {
    if (retryAfterMs) {
      const double rounds = std::ceil(static_cast<double>(inHand_) / threadCount_);
      *retryAfterMs = std::max<int64_t>(1000, static_cast<int64_t>(rounds * averageMs_));
    }
    return Error{BUSY, ErrorCode::Unavailable};
  }
  ++inHand_;
  waiting_.push_back(&job);
  wake_.notify_one();
  finished_.wait(lock, [&] { return job.done; });
  return Ok();
}

void PasswordHasher::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and nothing left
    Job* job = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    (*job->work)();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    lock.lock();
    averageMs_ = averageMs_ * 0.9 + ms * 0.1;
    --inHand_;
    job->done = true;
    finished_.notify_all();
  }
}

}  // namespace gh
