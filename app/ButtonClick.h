// ButtonClick: a button's click sound. ButtonClickSound() plays `aS` from its start (nothing
// without a player). Main thread only.
#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"

namespace gh {

class ButtonClick : public Behaviour {
 public:
  Ref<AudioPlayer> aS;

  void ButtonClickSound();

  static void Describe(SchemaBuilder<ButtonClick>& s);
};

}  // namespace gh
