/*
 * Plays a button's click sound on request.
 */
#include "app/ButtonClick.h"

#include "platform/core/Schema.h"

namespace gh {

void ButtonClick::ButtonClickSound() {
  if (AudioPlayer* player = aS.get()) {
    // Rewinding first lets a quick second tap sound from the beginning.
    player->SetPosition(0);
    player->Play();
  }
}

void ButtonClick::Describe(SchemaBuilder<ButtonClick>& s) {
  s.Field("aS", &ButtonClick::aS).Operation("ButtonClickSound", &ButtonClick::ButtonClickSound);
}

}  // namespace gh
