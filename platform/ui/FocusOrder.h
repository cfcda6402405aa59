// FocusOrder: the controls the keyboard can reach on the current frame, in reading order.
//
// A control is a Button that is active, enabled and interactable, a TextInput that is shown and
// takes input, or a ScrollView that is active and holds no other control (a text to read, which
// the arrow keys scroll). It is reachable when a pointer could reach it: under a combined
// opacity above 0, on screen, and not covered at its centre by something outside it (so what
// lies behind an open dialog or card is left out). A control that its scroll view has scrolled
// out of sight still counts (focusing it scrolls it into view) as long as the scroll view itself
// can be reached.
//
// Reading order: rows from the top of the window down; controls whose heights overlap by more
// than half of the smaller one share a row, and a row reads from left to right, or from right to
// left on a screen laid out right to left (Canvas::rightToLeft of the row's topmost control).
// Main thread only.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Rect.h"

namespace gh {

class Button;
class ScrollView;
class UiInput;

struct FocusStop {
  Component* control = nullptr;
  Rect pixels;  // window pixels, y downward: x, y are the top-left corner
  bool cancel = false;  // a Button marked as the cancel button
  bool rightToLeft = false;  // on a screen laid out right to left
};

class FocusOrder {
 public:
  // The reachable controls now, in reading order.
  static std::vector<FocusStop> Collect(Runtime& runtime, const UiInput& input);
  // The index of `control` in `stops`, or -1.
  static int IndexOf(const std::vector<FocusStop>& stops, const Component* control);
  // The nearest ScrollView at or above `object`, or nullptr.
  static ScrollView* ScrollViewOf(SceneObject* object);
};

}  // namespace gh
