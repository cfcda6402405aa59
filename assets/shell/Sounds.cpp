#include "assets/shell/Sounds.h"

#include <cmath>
#include <cstdint>

namespace gh::shell_assets {
namespace {

constexpr double PI = 3.14159265358979323846;

// A small repeatable noise source (xorshift), so the files are the same on every build.
class Noise {
 public:
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<float>(static_cast<double>(state_ >> 11) / 9007199254740992.0 * 2.0 - 1.0);
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

std::vector<float> Silence(double seconds) {
  return std::vector<float>(static_cast<size_t>(seconds * SAMPLE_RATE), 0.0f);
}

}  // namespace

std::vector<float> ButtonClick() {
  // A soft tick: a short burst of filtered noise over a 1.8 kHz ping, gone in 60 ms.
  std::vector<float> out = Silence(0.06);
  Noise noise;
  float low = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    low += 0.35f * (noise.Next() - low);
    const double ping = std::sin(2 * PI * 1800 * t) * std::exp(-t * 90);
    out[i] = static_cast<float>(0.45 * (0.6 * ping + 0.4 * low * std::exp(-t * 160)));
  }
  return out;
}

std::vector<float> PowerSwitch() {
  // A low thunk sliding down from 180 Hz, with a click at its start.
  std::vector<float> out = Silence(0.18);
  Noise noise;
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    phase += 2 * PI * (70 + 110 * std::exp(-t * 30)) / SAMPLE_RATE;
    const double body = std::sin(phase) * std::exp(-t * 22);
    const double click = noise.Next() * std::exp(-t * 400);
    out[i] = static_cast<float>(0.6 * body + 0.25 * click);
  }
  return out;
}

std::vector<float> BackgroundMusic() {
  // A slow, dark pad: a minor chord whose voices swell in turn, 16 seconds to the loop.
  constexpr double LOOP = 16.0;
  std::vector<float> out = Silence(LOOP);
  // Frequencies are whole multiples of 1/LOOP Hz so each voice ends where it began.
  const double voices[] = {110.0, 130.8125, 164.8125, 220.0, 261.625};
  const double swell[] = {1, 2, 1, 3, 2};  // swells per loop
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    double sum = 0.0;
    for (int v = 0; v < 5; ++v) {
      const double f = std::round(voices[v] * LOOP) / LOOP;
      const double env = 0.55 + 0.45 * std::sin(2 * PI * swell[v] * t / LOOP + v);
      sum += env * (std::sin(2 * PI * f * t) + 0.3 * std::sin(2 * PI * 2 * f * t));
    }
    out[i] = static_cast<float>(0.05 * sum);
  }
  return out;
}

}  // namespace gh::shell_assets
