// ReverbUnit: a stereo reverberator, the sound processing behind the Reverb component.
//
// A feedback delay network: the input goes through a pre-delay and two diffusing all-pass
// filters into eight delay lines of mutually prime lengths; the lines' outputs are mixed by an
// orthogonal (Hadamard) matrix and fed back through a per-line gain that sets the decay time and
// a one-pole low-pass that darkens the tail. Left and right take the lines with two different
// sign patterns, so the tail is wide and decorrelated. All memory is allocated by the
// constructor, sized for the largest room; Process() allocates nothing.
//
// Not thread-safe: one thread (the audio thread) uses a unit at a time.
#pragma once

#include <array>
#include <vector>

namespace gh {

struct ReverbSettings {
  float level = 0.0f;      // 0: dry only; 500: a strong hall; up to MAX_LEVEL
  float roomSize = 0.7f;   // 0..1: scales the delay lengths
  float decayTime = 2.5f;  // seconds for the tail to fall by 60 dB, 0.1..20
  float damping = 0.35f;   // 0..1: how much faster high frequencies die away

  static constexpr float MAX_LEVEL = 2000.0f;
  // The wet signal's gain for a level: level 500 gives 0.9.
  static float WetGain(float level);
  // Settings brought into their ranges (NaN becomes the default).
  ReverbSettings Clamped() const;
};

class ReverbUnit {
 public:
  static constexpr int LINES = 8;

  explicit ReverbUnit(int sampleRate);

  // Applies new settings; delay lengths and gains change from the next sample.
  void Configure(const ReverbSettings& settings);
  // Silences the tail.
  void Clear();

  // Adds wet * reverb(in) to out, both stereo planar with `frames` frames. `in` is not changed.
  // The wet gain moves linearly from its previous value to `wetTarget` across the block.
  void Process(const float* inL, const float* inR, float* outL, float* outR, int frames,
               float wetTarget);

  // True when the tail has died out (nothing audible left) since the last non-silent input.
  bool quiet() const { return quiet_; }
  float wet() const { return wet_; }

 private:
  struct Delay {
    std::vector<float> buffer;  // power-of-two size
    int mask = 0;
    int write = 0;
    int length = 1;
    float Read() const { return buffer[(write - length) & mask]; }
    void Push(float v) {
      buffer[write & mask] = v;
      ++write;
    }
  };
  struct AllPass {
    Delay delay;
    float gain = 0.6f;
    float Run(float x);
  };
  static Delay MakeDelay(int maxLength);

  int sampleRate_;
  Delay preDelay_;
  std::array<AllPass, 4> diffusers_;
  std::array<Delay, LINES> lines_;
  std::array<float, LINES> feedback_{};
  std::array<float, LINES> lowState_{};
  float lowCoeff_ = 0.3f;
  float wet_ = 0.0f;
  bool quiet_ = true;
  int quietFrames_ = 0;
};

}  // namespace gh
