/*
 * Turns stereo input into a mono feed for eight recirculating delay lines and adds their decaying
 * echoes to the output. The constructor allocates buffers for the largest room; after that
 * Configure() only moves read distances and gains inside them. Process() carries line contents,
 * filter states and the wet gain from block to block, so tails run on across calls. Configure()
 * ignores the level: WetGain() maps it to a gain that Process() can take as wetTarget.
 */
#include "platform/audio/ReverbUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gh {
namespace {

// Line lengths in milliseconds at the largest room; mutually prime in samples at 48 kHz, so the
// lines' echoes do not pile up on common multiples.
constexpr std::array<double, ReverbUnit::LINES> LINE_MS = {31.71, 37.19, 41.13, 43.69,
                                                          53.27, 59.93, 67.07, 73.13};
// Unlike the lines, these delays do not follow roomSize: the constructor sets them once.
constexpr std::array<double, 4> DIFFUSER_MS = {4.77, 3.59, 12.73, 9.31};
constexpr double MAX_PRE_DELAY_MS = 25.0;

int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

float ReverbSettings::WetGain(float level) {
  return 0.9f * std::clamp(level, 0.0f, MAX_LEVEL) / 500.0f;
}

ReverbSettings ReverbSettings::Clamped() const {
  ReverbSettings d;
  ReverbSettings s;
  // std::clamp hands a NaN straight through, so NaN is tested first; otherwise a NaN decayTime
  // would reach the feedback gains and stay in the lines.
  s.level = std::isnan(level) ? d.level : std::clamp(level, 0.0f, MAX_LEVEL);
  s.roomSize = std::isnan(roomSize) ? d.roomSize : std::clamp(roomSize, 0.0f, 1.0f);
  s.decayTime = std::isnan(decayTime) ? d.decayTime : std::clamp(decayTime, 0.1f, 20.0f);
  s.damping = std::isnan(damping) ? d.damping : std::clamp(damping, 0.0f, 1.0f);
  return s;
}

ReverbUnit::Delay ReverbUnit::MakeDelay(int maxLength) {
  Delay d;
  d.buffer.assign(NextPowerOfTwo(maxLength + 2), 0.0f);
  d.mask = static_cast<int>(d.buffer.size()) - 1;
  d.length = maxLength;
  return d;
}

// The stored value and the output use the same gain with opposite signs, which keeps the magnitude
// response flat: at gain 0.7 a lone 1 gives -0.7 at once and 0.51 one delay later.
float ReverbUnit::AllPass::Run(float x) {
  const float delayed = delay.Read();
  const float v = x + gain * delayed;
  delay.Push(v);
  return delayed - gain * v;
}

ReverbUnit::ReverbUnit(int sampleRate) : sampleRate_(sampleRate) {
  const double perMs = sampleRate / 1000.0;
  preDelay_ = MakeDelay(static_cast<int>(MAX_PRE_DELAY_MS * perMs) + 1);
  for (size_t i = 0; i < diffusers_.size(); ++i) {
    diffusers_[i].delay = MakeDelay(static_cast<int>(DIFFUSER_MS[i] * perMs) + 1);
    diffusers_[i].gain = i < 2 ? 0.7f : 0.6f;
  }
  for (int i = 0; i < LINES; ++i) lines_[i] = MakeDelay(static_cast<int>(LINE_MS[i] * perMs) + 1);
  Configure(ReverbSettings{});
}

void ReverbUnit::Configure(const ReverbSettings& raw) {
  const ReverbSettings s = raw.Clamped();
  const double perMs = sampleRate_ / 1000.0;
  const double scale = 0.35 + 0.65 * s.roomSize;
  preDelay_.length = std::max(1, static_cast<int>(MAX_PRE_DELAY_MS * scale * perMs));
  for (int i = 0; i < LINES; ++i) {
    const int length = std::max(8, static_cast<int>(LINE_MS[i] * scale * perMs) | 1);
    lines_[i].length = length;
    // Each pass through a line of `length` samples loses length / (decay * rate) of 60 dB.
    feedback_[i] = static_cast<float>(std::pow(10.0, -3.0 * length / (s.decayTime * sampleRate_)));
  }
  lowCoeff_ = 0.05f + 0.85f * s.damping;
}

void ReverbUnit::Clear() {
  auto wipe = [](Delay& d) { std::fill(d.buffer.begin(), d.buffer.end(), 0.0f); };
  wipe(preDelay_);
  for (auto& a : diffusers_) wipe(a.delay);
  for (auto& l : lines_) wipe(l);
  lowState_.fill(0.0f);
  quiet_ = true;
  quietFrames_ = 0;
}

void ReverbUnit::Process(const float* inL, const float* inR, float* outL, float* outR, int frames,
                         float wetTarget) {
  const float step = frames > 0 ? (wetTarget - wet_) / frames : 0.0f;
  float wet = wet_;
  const float low = lowCoeff_;
  const float high = 1.0f - low;
  constexpr float NORM = 0.35355339f;  // 1 / sqrt(8): keeps the Hadamard mix orthogonal
  float energy = 0.0f;
  for (int n = 0; n < frames; ++n) {
    const float dry = 0.5f * (inL[n] + inR[n]);
    energy += std::abs(dry);
    preDelay_.Push(dry);
    // Reading after the push makes this delay length - 1 samples; the lines below are read before
    // their push and delay by the full length.
    float x = preDelay_.Read();
    for (auto& d : diffusers_) x = d.Run(x);

    float v[LINES];
    for (int i = 0; i < LINES; ++i) v[i] = lines_[i].Read();
    // Left and right listen to the lines with two orthogonal sign patterns.
    const float left = (v[0] - v[1] + v[2] - v[3] + v[4] - v[5] + v[6] - v[7]) * NORM;
    const float right = (v[0] + v[1] - v[2] - v[3] + v[4] + v[5] - v[6] - v[7]) * NORM;
    // Fast Walsh-Hadamard transform of the eight line outputs.
    for (int len = 1; len < LINES; len <<= 1) {
      for (int i = 0; i < LINES; i += len << 1) {
        for (int j = i; j < i + len; ++j) {
          const float a = v[j], b = v[j + len];
          v[j] = a + b;
          v[j + len] = a - b;
        }
      }
    }
    for (int i = 0; i < LINES; ++i) {
      const float fed = v[i] * NORM * feedback_[i];
      // The two weights sum to 1, so steady lows pass at full gain and feedback_ alone sets their
      // decay.
      lowState_[i] = high * fed + low * lowState_[i];
      const float in = (i & 1) ? -x : x;
      lines_[i].Push(lowState_[i] + in);
    }
    wet += step;
    outL[n] += wet * left;
    outR[n] += wet * right;
    energy += std::abs(left) + std::abs(right);
  }
  wet_ = wetTarget;
  // Below -120 dB for a second counts as quiet (the mixer may then skip the unit).
  if (energy > 1e-6f * static_cast<float>(frames)) {
    quiet_ = false;
    quietFrames_ = 0;
  } else {
    // The energy is taken before the wet gain, so a muted tail still counts as sound. At 48 kHz
    // with 480-frame blocks, the 101st quiet block in a row sets the flag.
    quietFrames_ += frames;
    if (quietFrames_ > sampleRate_) quiet_ = true;
  }
}

}  // namespace gh
