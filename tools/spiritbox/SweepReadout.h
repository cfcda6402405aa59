// SweepReadout: the spirit box's display rules, shared by the sweep engine and the alternative
// sweep timer.
//
// The fraction f = currentScrub / maxScrub of the track played is a frequency:
//   AM: (f * 1170 truncated toward zero) + 550, a whole number from 550 to 1720, shown as such;
//   FM: f * 20 + 88, unrounded, shown with at most two decimals, rounded, trailing zeros and a
//       bare point left out ("88", "98", "88.5", "101.37").
// The band label shows "AM" or "FM"; the speed label "Spd: " and the speed in its shortest form
// ("Spd: 3", "Spd: 2.5"). The Show calls write into the label's existing text, do nothing for a
// missing label and allocate nothing. Main thread only.
#pragma once

#include "platform/ui/TextLabel.h"

namespace gh {

class SweepReadout {
 public:
  static float Frequency(bool isAM, float currentScrub, float maxScrub);
  static void ShowFrequency(TextLabel* label, bool isAM, float frequency);
  static void ShowBand(TextLabel* label, bool isAM);
  static void ShowSpeed(TextLabel* label, float scrubRate);
};

}  // namespace gh
