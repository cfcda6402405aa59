/*
 * Admits work by counting what is in hand under mutex_, hands it to queue_ and blocks the caller
 * on a future until a queue thread has run it.
 */
#include "board/PasswordHasher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>

#include "platform/board/ErrorCode.h"

namespace gh {

PasswordHasher::PasswordHasher(unsigned threads, size_t queue)
    : threadCount_(std::max(1u, threads)),
      most_(threadCount_ + queue),
      queue_(threadCount_, WorkQueue::AtStop::Drain) {}

Status PasswordHasher::Run(const std::function<void()>& work, int64_t* retryAfterMs) {
  {
    MutexLock lock(mutex_);
    if (inHand_ >= most_) {
      if (retryAfterMs) {
        // With 5 in hand on 2 threads and an average of 400 ms, 3 rounds give 1200 ms; results
        // under a second become 1000.
        const double rounds = std::ceil(static_cast<double>(inHand_) / threadCount_);
        *retryAfterMs = std::max<int64_t>(1000, static_cast<int64_t>(rounds * averageMs_));
      }
      return Error{BUSY, ErrorCode::Unavailable};
    }
    ++inHand_;
  }
  // Shared with the queue's copy of the work, so that setting it never outlives it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Holding work by reference is enough, as Run waits below.
  queue_.Post([this, &work, done] {
    const auto began = std::chrono::steady_clock::now();
    work();
    Finished(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                 .count());
    done->set_value();
  });
  finished.wait();
  return Ok();
}

void PasswordHasher::Finished(double ms) {
  MutexLock lock(mutex_);
  // Recent work weighs a tenth: 50 followed by 150 ms gives 60.
  averageMs_ = averageMs_ * 0.9 + ms * 0.1;
  --inHand_;
}

}  // namespace gh
