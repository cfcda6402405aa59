/*
 * Draws from the seeded engine unless a queued value is waiting. A queued value is returned
 * without checking it against the bounds, and leaves the engine's sequence where it was.
 */
#include "platform/core/RandomSource.h"

namespace gh {

bool RandomSource::TakeQueued(double& out) {
  if (queued_.empty()) return false;
  out = queued_.front();
  queued_.pop_front();
  return true;
}

int RandomSource::Range(int lo, int hi) {
  double queued;
  if (TakeQueued(queued)) return static_cast<int>(queued);
  if (hi <= lo) return lo;
  // The distribution includes both ends, hence hi - 1: Range(0, 3) gives 0, 1 or 2.
  std::uniform_int_distribution<int64_t> dist(lo, static_cast<int64_t>(hi) - 1);
  return static_cast<int>(dist(engine_));
}

float RandomSource::Range(float lo, float hi) {
  double queued;
  if (TakeQueued(queued)) return static_cast<float>(queued);
  // 2^24 + 1 equally likely steps from lo to hi, so both ends can come up.
  constexpr uint32_t kSteps = 1u << 24;
  std::uniform_int_distribution<uint32_t> dist(0, kSteps);
  double t = static_cast<double>(dist(engine_)) / kSteps;
  return static_cast<float>(lo + (static_cast<double>(hi) - lo) * t);
}

}  // namespace gh
