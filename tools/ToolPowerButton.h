// ToolPowerButton: the on-screen power switch of a GhostHuntTool.
//
// Toggle() plays the switch sound from its start, then follows the tool's own state: a tool that
// is on is turned off and the button shows its off look; otherwise the tool is turned on and the
// button shows its on look. The button never reads the tool's state for its look: its first look
// is the one configured in the scene, and it changes only through Toggle(), SetButtonToOn() and
// SetButtonToOff(). Showing or hiding an image enables or disables that image component; the
// objects stay active. `buttonSound` is set, when the button first becomes active, to the audio
// player on the button's own object. A button without a tool logs an error naming its object
// when clicked and changes nothing. As a SwitchState it reads as on while it shows its on look
// (its on image is enabled). Main thread only.
#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/ui/Image.h"
#include "platform/ui/SwitchState.h"
#include "platform/ui/TextLabel.h"
#include "tools/GhostHuntTool.h"

namespace gh {

class ToolPowerButton : public Behaviour, public SwitchState {
 public:
  Ref<Image> onImage;
  Ref<Image> offImage;
  Ref<TextLabel> statusText;
  Ref<GhostHuntTool> tool;
  Ref<AudioPlayer> buttonSound;

  // The button's click target.
  void Toggle();
  // Set the look only; the tool is not touched.
  void SetButtonToOn();
  void SetButtonToOff();

  bool switchedOn() const override;

  static void Describe(SchemaBuilder<ToolPowerButton>& s);

 protected:
  void OnCreated() override;

 private:
  void SetLook(bool on);
};

}  // namespace gh
