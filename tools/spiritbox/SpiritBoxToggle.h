// SpiritBoxToggle: the spirit box as a switchable tool: it shows and hides its working parts.
//
//   TurnOn()   isOn = true, then Toggle().   TurnOff()  isOn = false, then Toggle().
//   Toggle()   flips isToolOn; then every object of toDisable is active exactly when isToolOn
//              is true, every button of `buttons` interactable exactly when it is true, and
//              every object of buttonCovers active exactly when it is false.
//   OnGoToMoreInfo()  opening the more-info screen: if the working parts are on, Toggle() them
//                     off and remember to bring them back (shouldTurnBackOn).
//   ExitMoreInfo()    closing it: if remembered, Toggle() them back on and forget.
//   ToolUpdate()      nothing: the sweep engine does the per-frame work.
// isOn is not touched by the more-info screen, so the power button keeps showing the tool as
// on while it is open (the screen covers the power button). TurnOn/TurnOff flip rather than set
// the parts, so isToolOn follows isOn while the two start equal. Missing (destroyed) entries
// of the lists are passed over. Main thread only.
#pragma once

#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Schema.h"
#include "platform/ui/Button.h"
#include "tools/GhostHuntTool.h"

namespace gh {

class SpiritBoxToggle : public GhostHuntTool {
 public:
  bool isToolOn = false;
  std::vector<Ref<SceneObject>> toDisable;
  std::vector<Ref<Button>> buttons;
  std::vector<Ref<SceneObject>> buttonCovers;
  bool shouldTurnBackOn = false;

  static void Describe(SchemaBuilder<SpiritBoxToggle>& s);

  void TurnOff() override;
  void TurnOn() override;
  void Toggle();
  void OnGoToMoreInfo();
  void ExitMoreInfo();

 protected:
  void ToolUpdate() override {}
};

}  // namespace gh
