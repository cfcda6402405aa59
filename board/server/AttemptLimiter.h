// AttemptLimiter: limits how often one source (a network address) may try something, as a
// bucket of `burst` attempts refilled at `perMinute`. Used for the account endpoints, so one
// address cannot try passwords or make accounts at speed; the account store's own throttle per
// account and per source comes on top.
//
// Sources not seen for a while are forgotten, so memory stays bounded by the sources active in
// the last few minutes (and by MAX_SOURCES: past it, the fullest buckets are dropped first).
// All functions may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace gh {

class AttemptLimiter {
 public:
  static constexpr size_t MAX_SOURCES = 100000;
  using Clock = std::chrono::steady_clock;

  AttemptLimiter(uint32_t perMinute, uint32_t burst);

  // Takes one attempt for source. Returns 0 when allowed, otherwise the whole seconds to wait
  // (at least 1) before the next attempt is allowed; a refused attempt takes nothing.
  uint32_t Take(const std::string& source, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };
  void Forget(Clock::time_point now);

  const double perSecond_;
  const double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point lastSweep_;
};

}  // namespace gh
