// GhostHuntTool: the base of the tools that a power button switches on and off.
//
// The tool's per-frame work, ToolUpdate(), runs once per frame while isOn is true and never
// while it is false. A derived tool that overrides TurnOn()/TurnOff() sets isOn itself (true in
// TurnOn, false in TurnOff) before its own work, so isOn always tells what the last call asked
// for. Leaving the scene destroys the tool without calling TurnOff(). Main thread only.
#pragma once

#include "platform/core/Behaviour.h"

namespace gh {

class GhostHuntTool : public Behaviour {
 public:
  bool isOn = false;

  virtual void TurnOff() { isOn = false; }
  virtual void TurnOn() { isOn = true; }

  static void Describe(SchemaBuilder<GhostHuntTool>& s);

 protected:
  virtual void ToolUpdate() = 0;

 private:
  void OnEachFrame() final {
    if (isOn) ToolUpdate();
  }
};

}  // namespace gh
