// OutputLimiter: keeps the mixer's final output within ±1 without clipping the waveform.
//
// Below THRESHOLD the signal passes untouched (gain exactly 1). A frame whose louder channel
// would pass THRESHOLD lowers the gain at once, on that very frame, to bring it to THRESHOLD
// (both channels alike, so the stereo image stays); the gain then holds for HOLD_SECONDS and
// recovers smoothly with a RELEASE_SECONDS time constant. Holding before the release keeps the
// gain from following each wave of a loud low tone (no ripple, no pumping), and the slow
// release keeps a loud passage from swelling back between its peaks.
//
// Everything is set up in the constructor; Process() allocates nothing and takes no lock. One
// thread at a time (the mixer's rendering thread).
#pragma once

namespace gh {

class OutputLimiter {
 public:
  static constexpr float THRESHOLD = 0.89125f;  // -1 dB of full scale
  static constexpr float HOLD_SECONDS = 0.05f;
  static constexpr float RELEASE_SECONDS = 0.25f;

  explicit OutputLimiter(int sampleRate);

  // Limits `frames` frames of interleaved stereo in place.
  void Process(float* interleaved, int frames);
  // The gain applied to the last frame (1 while nothing is limited).
  float gain() const { return gain_; }

 private:
  float gain_ = 1.0f;
  int holdFrames_;
  int held_ = 0;
  float releaseStep_;  // share of the distance to 1 recovered per frame
};

}  // namespace gh
