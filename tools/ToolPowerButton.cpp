/*
 * Switches the linked tool on a click and keeps the button's two images and its text in step. A
 * click reads the tool's isOn once, calls the opposite switch and then sets the matching look
 * through SetLook(), which the public look setters share.
 */
#include "tools/ToolPowerButton.h"

#include "platform/core/Log.h"
#include "platform/core/Schema.h"

namespace gh {

void ToolPowerButton::OnCreated() { buttonSound = object()->GetComponent<AudioPlayer>(); }

void ToolPowerButton::Toggle() {
  GhostHuntTool* target = tool.get();
  if (!target) {
    Log::Error("ToolPowerButton on " + object()->Path() + " has no tool to switch");
    return;
  }
  // Rewinding first makes a quick second click sound from the start; a button without a sound
  // still switches.
  if (AudioPlayer* sound = buttonSound.get()) {
    sound->SetPosition(0);
    sound->Play();
  }
  if (target->isOn) {
    target->TurnOff();
    SetButtonToOff();
  } else {
    target->TurnOn();
    SetButtonToOn();
  }
}

void ToolPowerButton::SetButtonToOn() { SetLook(true); }

void ToolPowerButton::SetButtonToOff() { SetLook(false); }

// Reads the look, not the tool: without an on image this is false even while the tool runs.
bool ToolPowerButton::switchedOn() const {
  const Image* image = onImage.get();
  return image && image->enabled();
}

// Each part is optional, and the two images get opposite states so that they never show together.
void ToolPowerButton::SetLook(bool on) {
  if (Image* image = onImage.get()) image->SetEnabled(on);
  if (Image* image = offImage.get()) image->SetEnabled(!on);
  if (TextLabel* label = statusText.get()) label->SetText(on ? "ON" : "OFF");
}

void ToolPowerButton::Describe(SchemaBuilder<ToolPowerButton>& s) {
  s.Field("onImage", &ToolPowerButton::onImage)
      .Field("offImage", &ToolPowerButton::offImage)
      .Field("statusText", &ToolPowerButton::statusText)
      .Field("tool", &ToolPowerButton::tool)
      .Field("buttonSound", &ToolPowerButton::buttonSound)
      .Operation("Toggle", &ToolPowerButton::Toggle)
      .Operation("SetButtonToOn", &ToolPowerButton::SetButtonToOn)
      .Operation("SetButtonToOff", &ToolPowerButton::SetButtonToOff);
}

}  // namespace gh
