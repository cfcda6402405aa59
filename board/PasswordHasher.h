// PasswordHasher: runs the slow password work (Argon2id hashing and checking, tens of
// milliseconds and tens of MiB each) on a few threads of its own, with an admission limit, so
// that a flood of sign-ups or sign-ins can neither stand in front of other requests nor take
// the machine's memory: at most `threads` hashes run at once and at most `queue` more wait; a
// call past that fails at once with ErrorCode::Unavailable and a suggested wait.
//
// The caller blocks until its work is done (it is called from request threads that may wait);
// keep threads + queue below the number of such threads, so some are always left for others.
// A call's place is given back before the call returns, so a caller that calls again at once
// never finds its own earlier work still counted.
//
// Threads: Run may be called from any thread. The destructor finishes the work in hand.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Result.h"
#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

namespace gh {

class PasswordHasher {
 public:
  static constexpr const char* BUSY = "The server is busy checking passwords. Try again shortly.";

  PasswordHasher(unsigned threads, size_t queue);
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // Runs work on a hashing thread and waits for it. Fails with BUSY (Unavailable) when the
  // limit is reached, setting *retryAfterMs (when given) to about how long the work in hand
  // takes to drain.
  Status Run(const std::function<void()>& work, int64_t* retryAfterMs = nullptr)
      GH_EXCLUDES(mutex_);

 private:
  // Gives back a place taken by Run, counting `ms` into the average time of one piece.
  void Finished(double ms) GH_EXCLUDES(mutex_);

  const unsigned threadCount_;
  const size_t most_;
  Mutex mutex_;
  size_t inHand_ GH_GUARDED_BY(mutex_) = 0;  // running and waiting
  double averageMs_ GH_GUARDED_BY(mutex_) = 50;
  WorkQueue queue_;  // last: stopped (drained) before the members its work touches go
};

}  // namespace gh
