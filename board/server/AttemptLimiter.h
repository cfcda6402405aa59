// AttemptLimiter: limits how much one key (a source address, a user) may do, as a bucket of
// `burst` units refilled at `perMinute`. Used for the account endpoints per source address (so
// one address cannot try passwords or make accounts at speed; the account store's own throttle
// per account and source comes on top), and for writes per user (their number and their bytes).
//
// Keys not seen for a while are forgotten, so memory stays bounded by the keys active in the
// last few minutes (and by MAX_SOURCES: past it, the fullest buckets are dropped first).
// Counted in this process only. All functions may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include "platform/core/ThreadSafety.h"

namespace gh {

class AttemptLimiter {
 public:
  static constexpr size_t MAX_SOURCES = 100000;
  using Clock = std::chrono::steady_clock;

  AttemptLimiter(double perMinute, double burst);

  // Takes cost units (at most burst: a larger cost is taken as a full bucket) for key. Returns
  // 0 when allowed, otherwise the whole seconds to wait (at least 1) until it would be; a
  // refused attempt takes nothing.
  uint32_t Take(const std::string& key, Clock::time_point now = Clock::now(), double cost = 1);
  // What Take would answer, taking nothing.
  uint32_t Wait(const std::string& key, Clock::time_point now = Clock::now(), double cost = 1);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };
  void Forget(Clock::time_point now) GH_REQUIRES(mutex_);
  uint32_t Answer(const std::string& key, Clock::time_point now, double cost, bool take);

  const double perSecond_;
  const double burst_;
  Mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_ GH_GUARDED_BY(mutex_);
  Clock::time_point lastSweep_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
