// OutputTap: a listener to the mixer's final output (see Mixer::SetOutputTap).
//
// OnOutput() is called on the rendering thread (the sound device's, in real time) with every
// block the mixer has just rendered, after the output stage: interleaved stereo at
// Mixer::SAMPLE_RATE. It must return quickly and must not allocate, lock or block.
#pragma once

#include <span>

namespace gh {

class OutputTap {
 public:
  virtual void OnOutput(std::span<const float> interleaved) noexcept = 0;

 protected:
  ~OutputTap() = default;
};

}  // namespace gh
