// RandomSource: the runtime's random draws.
//
//   Range(int lo, int hi)      a whole number in [lo, hi); equal bounds (or hi < lo) give lo.
//   Range(float lo, float hi)  a float in [lo, hi], both ends included.
//   Chance(p)                  a float draw in [0, 1] strictly below p.
//
// Seedable for repeatable runs. Tests and the automation driver queue exact values; each draw
// first takes the oldest queued value, if any, and returns it as its result (a whole-number draw
// truncates it; a chance test compares it with p). Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <random>

namespace gh {

class RandomSource {
 public:
  explicit RandomSource(uint64_t seed = 1) : engine_(seed) {}

  void Seed(uint64_t seed) { engine_.seed(seed); }
  void Queue(double value) { queued_.push_back(value); }
  size_t queuedCount() const { return queued_.size(); }

  int Range(int lo, int hi);
  float Range(float lo, float hi);
  bool Chance(float probability) { return Range(0.0f, 1.0f) < probability; }

 private:
  bool TakeQueued(double& out);

  std::mt19937_64 engine_;
  std::deque<double> queued_;
};

}  // namespace gh
