// PasswordHasher: runs the slow password work (Argon2id hashing and checking, tens of
// milliseconds and tens of MiB each) on a few threads of its own, with an admission limit, so
// that a flood of sign-ups or sign-ins can neither stand in front of other requests nor take
// the machine's memory: at most `threads` hashes run at once and at most `queue` more wait; a
// call past that fails at once with ErrorCode::Unavailable and a suggested wait.
//
// The caller blocks until its work is done (it is called from request threads that may wait);
// keep threads + queue below the number of such threads, so some are always left for others.
//
// Threads: Run may be called from any thread. The destructor finishes the work in hand.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

class PasswordHasher {
 public:
  static constexpr const char* BUSY = "The server is busy checking passwords. Try again shortly.";

  PasswordHasher(unsigned threads, size_t queue);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // Runs work on a hashing thread and waits for it. Fails with BUSY (Unavailable) when the
  // limit is reached, setting *retryAfterMs (when given) to about how long the work in hand
  // takes to drain.
  Status Run(const std::function<void()>& work, int64_t* retryAfterMs = nullptr);

 private:
  struct Job {
    const std::function<void()>* work;
    bool done = false;
  };
  void Serve();

  const unsigned threadCount_;
  const size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Job*> waiting_;
  size_t inHand_ = 0;  // running and waiting
  double averageMs_ = 50;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gh
