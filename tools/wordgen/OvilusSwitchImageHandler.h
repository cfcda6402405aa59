// OvilusSwitchImageHandler: the word generator's switch picture. ToggleImage(), bound by the
// scene to a control, shows switchOff when `image` shows switchOn, else switchOn.
// Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/Image.h"
#include "platform/ui/Sprite.h"

namespace gh {

class OvilusSwitchImageHandler : public Behaviour {
 public:
  Ref<Image> image;
  Sprite switchOn;
  Sprite switchOff;

  static void Describe(SchemaBuilder<OvilusSwitchImageHandler>& s);

  void ToggleImage();
};

}  // namespace gh
