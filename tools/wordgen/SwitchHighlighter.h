// SwitchHighlighter: makes the picture on its own object pulse slowly, to draw the eye to it.
//
// Before its first frame it takes the Image on its object and starts its routine "Flash", which
// runs while the object lives: the grey level starts at 1.0 (opaque white) and moves by 0.001
// each frame, down to exactly 0.5, then up to exactly 1.0, and so on (about 500 frames each
// way; counted in frames, not seconds). Each step sets the image's red, green and blue to the
// level and keeps its alpha. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Schema.h"
#include "platform/ui/Image.h"

namespace gh {

class SwitchHighlighter : public Behaviour {
 public:
  static constexpr float DIMMEST = 0.5f;
  static constexpr float BRIGHTEST = 1.0f;
  static constexpr float STEP = 0.001f;

  Ref<Image> switchImage;

  static void Describe(SchemaBuilder<SwitchHighlighter>& s);

 protected:
  void OnBeforeFirstFrame() override;

 private:
  Routine Flash();
  void ShowLevel(float level);
};

}  // namespace gh
