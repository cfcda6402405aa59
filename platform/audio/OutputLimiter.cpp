#include "platform/audio/OutputLimiter.h"

#include <algorithm>
#include <cmath>

namespace gh {

OutputLimiter::OutputLimiter(int sampleRate)
    : holdFrames_(static_cast<int>(HOLD_SECONDS * sampleRate)),
      releaseStep_(1.0f - std::exp(-1.0f / (RELEASE_SECONDS * sampleRate))) {}

void OutputLimiter::Process(float* interleaved, int frames) {
  for (int n = 0; n < frames; ++n) {
    float& l = interleaved[2 * n];
    float& r = interleaved[2 * n + 1];
    const float peak = std::max(std::fabs(l), std::fabs(r));
    if (peak * gain_ > THRESHOLD) {
      gain_ = THRESHOLD / peak;
      held_ = holdFrames_;
    } else if (held_ > 0) {
      --held_;
    } else if (gain_ < 1.0f) {
      gain_ += (1.0f - gain_) * releaseStep_;
      if (gain_ > 0.99999f) gain_ = 1.0f;
      // Recovering must not lift this frame past the threshold.
      if (peak * gain_ > THRESHOLD) gain_ = THRESHOLD / peak;
    }
    if (gain_ != 1.0f) {
      l *= gain_;
      r *= gain_;
    }
    // A value that is not a number goes silent rather than to the device.
    if (std::isnan(l)) l = 0.0f;
    if (std::isnan(r)) r = 0.0f;
  }
}

}  // namespace gh
