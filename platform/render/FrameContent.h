// FrameContent: what a frame of the UI would show, recorded so that a frame which would show
// the same as the last drawn one need not be drawn again.
//
// Record() walks the UI as the painter does (aspect-ratio fitters applied, text laid out for
// its drawn width) and writes down everything that decides the pixels: the drawing size, each
// shown graphic's kind, rectangle, turn and pivot, clip, opacity and colour, and per kind its
// picture's name, its raw picture's buffer and version, or its text, style and layout version
// (a text input adds its focus, caret, selection and the caret's blink phase). It returns
// whether that differs from the previous recording (the first recording always differs).
// Steady recordings allocate nothing once the buffers have grown to the scene's size.
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/core/Runtime.h"

namespace gh {

class FrameContent {
 public:
  // Records the frame of `runtime` at `width` x `height` pixels and frame time `time`; true
  // when it differs from the last recording.
  bool Record(Runtime& runtime, int width, int height, double time);

  // Forgets the last recording, so the next one differs (after the picture was lost or drawn
  // over by something else).
  void Forget() { last_.clear(); }

  // Frame-time seconds from the last recording until what it shows changes by itself (a text
  // caret's next blink); infinity when nothing would.
  double secondsUntilChange() const { return untilChange_; }

 private:
  std::vector<uint64_t> last_;
  std::vector<uint64_t> now_;
  double untilChange_ = std::numeric_limits<double>::infinity();
};

}  // namespace gh
