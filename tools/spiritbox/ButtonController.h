// ButtonController: the spirit box's control panel; its handlers are bound by the scene to the
// panel's buttons and act on the sweep engine `sm`.
//
//   increaseVolume()       the output volume (AudioService) + 0.1 while it is below 1.0;
//   decreaseVolume()       the output volume - 0.1 while it is above 0.1.
//                          The volume is a 32-bit float stepped by a 32-bit 0.1; the lower limit
//                          compares it, widened to double, with the double 0.1. So from 1.0 the
//                          steps end just below 0.1, from 0.5 just above 0.
//   sweepForward()         sm.scrubForwards = true, then sm.Refresh();
//   sweepBackwards()       sm.scrubForwards = false, then sm.Refresh();
//   switchFrequencyType()  both tracks stop, the other one starts (sm.PlayNext), and the band
//                          flag and label flip together;
//   changeScrubRate()      sm.scrubRate + 1 while below maxScrub, else defaultScrubRate; then the
//                          speed label and sm.Refresh(). The running countdown is kept, so the
//                          new jump interval starts at the next jump.
// `volumeDisplay` (optional) shows the output volume in tenths, "Vol 10" at full volume, before
// the first frame and after each volume step, so a press is seen as well as heard.
// Without `sm` the handlers that need it do nothing. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"
#include "tools/spiritbox/SoundManager.h"

namespace gh {

class ButtonController : public Behaviour {
 public:
  Ref<SoundManager> sm;
  int defaultScrubRate = 1;
  int maxScrub = 7;
  Ref<TextLabel> volumeDisplay;

  static void Describe(SchemaBuilder<ButtonController>& s);

  void increaseVolume();
  void decreaseVolume();
  void sweepForward();
  void sweepBackwards();
  void switchFrequencyType();
  void changeScrubRate();

 protected:
  void OnBeforeFirstFrame() override;

 private:
  void ShowVolume();
};

}  // namespace gh
