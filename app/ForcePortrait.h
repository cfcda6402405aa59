// ForcePortrait: when its object first becomes active, asks the screen for portrait and
// forbids turning on its own to either landscape orientation. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"

namespace gh {

class ForcePortrait : public Behaviour {
 protected:
  void OnCreated() override;
};

}  // namespace gh
