// FrameClock: the frame time of the runtime.
//
// In real-time mode each Tick() measures the wall time since the previous one (capped at
// MAX_FRAME_SECONDS so a stall does not make behaviours jump). In fixed-step mode every Tick()
// advances by the same step, so runs are repeatable. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace gh {

class FrameClock {
 public:
  static constexpr double MAX_FRAME_SECONDS = 0.25;

  // fixedStep > 0 selects fixed-step mode.
  explicit FrameClock(double fixedStep = 0.0) : fixedStep_(fixedStep) {}

  void Tick();

  uint64_t frame() const { return frame_; }           // frames ticked so far
  double time() const { return time_; }               // seconds of frame time since start
  float deltaTime() const { return static_cast<float>(delta_); }  // length of the last frame
  double deltaSeconds() const { return delta_; }
  bool fixed() const { return fixedStep_ > 0.0; }
  double fixedStep() const { return fixedStep_; }

 private:
  double fixedStep_;
  uint64_t frame_ = 0;
  double time_ = 0.0;
  double delta_ = 0.0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace gh
