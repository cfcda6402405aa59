/*
 * Flips a picture between two sprites, using the sprite now shown as its only state.
 */
#include "tools/wordgen/OvilusSwitchImageHandler.h"

#include "platform/ui/UiCodecs.h"

namespace gh {

void OvilusSwitchImageHandler::Describe(SchemaBuilder<OvilusSwitchImageHandler>& s) {
  s.Field("image", &OvilusSwitchImageHandler::image)
      .Field("switchOn", &OvilusSwitchImageHandler::switchOn)
      .Field("switchOff", &OvilusSwitchImageHandler::switchOff)
      .Operation("ToggleImage", &OvilusSwitchImageHandler::ToggleImage);
}

void OvilusSwitchImageHandler::ToggleImage() {
  if (!image) return;
  // A picture showing neither sprite goes to switchOn, so the first toggle always gives a defined
  // result.
  image->SetSprite(image->sprite == switchOn ? switchOff : switchOn);
}

}  // namespace gh
