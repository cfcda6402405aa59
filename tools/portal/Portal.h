// Portal: a sound played through a switchable reverb.
//
// Before its first frame, audioSource becomes the audio player on the same object.
// TogglePortal() stops the sound when it plays; otherwise it starts it from a uniformly drawn
// position in [0, clip length] seconds, so no start resumes where the last one stopped.
// ToggleReverb() sets `reverb`'s level to 500 when it is exactly 0 and to 0 otherwise (any
// nonzero level, also one set in the scene, counts as on). ToggleButtonImage() does nothing; the
// switch pictures are for the scene to use. `portalLabel` and `reverbLabel` (optional) say
// whether each is on ("Portal ON" / "Portal OFF", "Reverb ON" / "Reverb OFF"), from before the
// first frame and after each switch. Missing players or filters make the calls do nothing.
// Main thread only.
#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Reverb.h"
#include "platform/core/Behaviour.h"
#include "platform/ui/Image.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class Portal : public Behaviour {
 public:
  static constexpr float REVERB_ON = 500;

  Ref<AudioPlayer> audioSource;
  Ref<Image> switchImage;
  Sprite onSwitchTex;
  Sprite offSwitchTex;
  Ref<Reverb> reverb;
  Ref<TextLabel> portalLabel;
  Ref<TextLabel> reverbLabel;

  static void Describe(SchemaBuilder<Portal>& s);

  void TogglePortal();
  void ToggleReverb();
  void ToggleButtonImage() {}

 protected:
  void OnBeforeFirstFrame() override;

 private:
  void ShowState();
};

}  // namespace gh
