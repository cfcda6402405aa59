// LoadingBlinkConveyance: makes the element it sits on pulse, through the OpacityGroup on its
// own object (taken as `canvasGroup` when the behaviour first becomes active).
//
// One pulse (the routine IBlink): the opacity drops by the last frame's duration each frame
// while above 0.25 (about 0.75 s from 1), holds for `blinkSpeed` seconds, rises by the frame's
// duration each frame while below 1, and a fresh pulse begins in that same frame. Each test is
// made before the change, so the low point may fall slightly under 0.25 and the high point
// reach slightly over 1. The pulse runs until the object is destroyed. Without an OpacityGroup
// on its object it logs an error and does nothing. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/ui/OpacityGroup.h"

namespace gh {

class LoadingBlinkConveyance : public Behaviour {
 public:
  float blinkSpeed = 0.0f;
  Ref<OpacityGroup> canvasGroup;

  static void Describe(SchemaBuilder<LoadingBlinkConveyance>& s);

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  Routine IBlink();
};

}  // namespace gh
