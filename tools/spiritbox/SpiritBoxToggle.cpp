/*
 * Switches the spirit box by flipping isToolOn and passing the new value to its parts, buttons and
 * covers. The power handlers and the more-info screen share Toggle and that flag, while
 * shouldTurnBackOn carries the state from opening the screen to closing it.
 */
#include "tools/spiritbox/SpiritBoxToggle.h"

#include "notify/CaptionStrip.h"
#include "platform/record/SessionEvents.h"

namespace gh {

void SpiritBoxToggle::Describe(SchemaBuilder<SpiritBoxToggle>& s) {
  s.Field("isToolOn", &SpiritBoxToggle::isToolOn)
      .Field("toDisable", &SpiritBoxToggle::toDisable)
      .Field("buttons", &SpiritBoxToggle::buttons)
      .Field("buttonCovers", &SpiritBoxToggle::buttonCovers)
      .Field("shouldTurnBackOn", &SpiritBoxToggle::shouldTurnBackOn)
      .Operation("Toggle", &SpiritBoxToggle::Toggle)
      .Operation("OnGoToMoreInfo", &SpiritBoxToggle::OnGoToMoreInfo)
      .Operation("ExitMoreInfo", &SpiritBoxToggle::ExitMoreInfo);
}

void SpiritBoxToggle::TurnOff() {
  isOn = false;
  Toggle();
  CaptionStrip::Say("Spirit box off");
}

void SpiritBoxToggle::TurnOn() {
  isOn = true;
  Toggle();
  CaptionStrip::Say("Spirit box on: sweeping the stations");
}

void SpiritBoxToggle::Toggle() {
  isToolOn = !isToolOn;
  for (const auto& part : toDisable) {
    if (part) part->SetActive(isToolOn);
  }
  for (const auto& button : buttons) {
    if (button) button->SetInteractable(isToolOn);
  }
  for (const auto& cover : buttonCovers) {
    if (cover) cover->SetActive(!isToolOn);
  }
  // Recorded here, so leaving for the more-info screen also counts as a power event, though
  // without a caption.
  SessionEvents::Record("spiritbox", "power", {{"on", isToolOn}});
}

void SpiritBoxToggle::OnGoToMoreInfo() {
  // A tool that was already off sets no reminder, so closing the screen does not switch it on.
  if (!isToolOn) return;
  Toggle();
  shouldTurnBackOn = true;
}

void SpiritBoxToggle::ExitMoreInfo() {
  if (!shouldTurnBackOn) return;
  Toggle();
  shouldTurnBackOn = false;
}

}  // namespace gh
