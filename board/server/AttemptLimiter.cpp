#include "board/server/AttemptLimiter.h"

#include <algorithm>
#include <cmath>

namespace gh {

AttemptLimiter::AttemptLimiter(double perMinute, double burst)
    : perSecond_(std::max(perMinute, 1e-9) / 60.0), burst_(std::max(burst, 1.0)) {}

uint32_t AttemptLimiter::Take(const std::string& key, Clock::time_point now, double cost) {
  return Answer(key, now, cost, true);
}

uint32_t AttemptLimiter::Wait(const std::string& key, Clock::time_point now, double cost) {
  return Answer(key, now, cost, false);
}

uint32_t AttemptLimiter::Answer(const std::string& source, Clock::time_point now, double cost,
                                bool take) {
  cost = std::min(std::max(cost, 0.0), burst_);
  MutexLock lock(mutex_);
  if (!take) {
    auto found = buckets_.find(source);
    if (found == buckets_.end()) return 0;  // a full bucket
    const double elapsed = std::chrono::duration<double>(now - found->second.updated).count();
    const double tokens =
        std::min(burst_, found->second.tokens + std::max(0.0, elapsed) * perSecond_);
    if (tokens >= cost) return 0;
    return static_cast<uint32_t>(
        std::min(86400.0, std::max(1.0, std::ceil((cost - tokens) / perSecond_))));
  }
  if (now - lastSweep_ > std::chrono::minutes(1) || buckets_.size() >= MAX_SOURCES) Forget(now);
  auto [it, added] = buckets_.try_emplace(source, Bucket{burst_, now});
  Bucket& bucket = it->second;
  if (!added) {
    double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, elapsed) * perSecond_);
    bucket.updated = now;
  }
  if (bucket.tokens >= cost) {
    bucket.tokens -= cost;
    return 0;
  }
  return static_cast<uint32_t>(
      std::min(86400.0, std::max(1.0, std::ceil((cost - bucket.tokens) / perSecond_))));
}

void AttemptLimiter::Forget(Clock::time_point now) {
  lastSweep_ = now;
  // A bucket that has refilled completely holds nothing worth keeping.
  std::erase_if(buckets_, [&](const auto& entry) {
    double elapsed = std::chrono::duration<double>(now - entry.second.updated).count();
    return entry.second.tokens + elapsed * perSecond_ >= burst_;
  });
  if (buckets_.size() >= MAX_SOURCES) buckets_.clear();  // a flood of addresses: start afresh
}

}  // namespace gh
