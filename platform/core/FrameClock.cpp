/*
 * Adds one step per Tick to the running time, either fixed or measured on the steady clock.
 */
#include "platform/core/FrameClock.h"

#include <algorithm>

namespace gh {

void FrameClock::Tick() {
  ++frame_;
  if (fixed()) {
    delta_ = fixedStep_;
  } else {
    auto now = std::chrono::steady_clock::now();
    // On the first tick last_ holds no reading yet, so the step is zero.
    delta_ = frame_ == 1 ? 0.0 : std::chrono::duration<double>(now - last_).count();
    delta_ = std::clamp(delta_, 0.0, MAX_FRAME_SECONDS);
    last_ = now;
  }
  time_ += delta_;
}

}  // namespace gh
