// SpiritBoxGraphics: the lit and unlit pictures of the two sweep-direction buttons.
//
// ToggleSweepBtnImages(key) is bound to both direction buttons, each passing its own key ("fwd"
// for the forward button). Pressing the direction pressed last changes nothing; pressing the
// other one records its key and swaps both buttons between lit and unlit: the backward image
// shows redButtonOffSprite if it showed redButtonOnSprite, else redButtonOnSprite, and the
// forward image likewise with the white pictures. The scene starts the images as forward lit
// and backward unlit, matching the first key "fwd". Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/Image.h"
#include "platform/ui/Sprite.h"

namespace gh {

class SpiritBoxGraphics : public Behaviour {
 public:
  Sprite whiteButtonOnSprite;
  Sprite whiteButtonOffSprite;
  Sprite redButtonOnSprite;
  Sprite redButtonOffSprite;
  Ref<Image> sweepFwdImage;
  Ref<Image> sweepRevImage;
  std::string lastButtonClickedStr = "fwd";

  static void Describe(SchemaBuilder<SpiritBoxGraphics>& s);

  void ToggleSweepBtnImages(std::string btnClickedStr);
};

}  // namespace gh
