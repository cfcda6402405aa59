// TapReach: whether a real tap can reach an object, and where it would land: the checks the
// automation driver makes before it taps, shared with the lint that looks for buttons no one
// can tap.
//
// An object is reachable when it is active, has a layout rectangle, is not a disabled or not
// interactable button, is under a combined opacity above 0 with something shown on it (or on
// its children) that takes input, and its centre lies inside every enabled clipping mask above
// it, on the screen, and on a graphic of its own (nothing else takes input on top of it there).
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Vec2.h"

namespace gh {

class SceneObject;
class UiInput;

enum class TapRefusal {
  Inactive,
  NoRectangle,
  Disabled,         // its button is disabled
  NotInteractable,  // its button is not interactable
  Hidden,           // opacity 0, or nothing shown on it takes input
  Clipped,          // its centre is outside a clipping mask above it
  OffScreen,        // its centre is off the screen
  NothingThere,     // nothing takes input at its centre
  Covered,          // another element takes the tap at its centre
};

struct TapReach {
  std::optional<TapRefusal> refusal;  // none: a tap reaches it
  Vec2 pixel;                         // its centre in window pixels (once known)
  std::string reason;                 // for people, naming the objects: "X is covered by Y"
  const SceneObject* coveredBy = nullptr;  // what takes the tap instead, when Covered

  bool reachable() const { return !refusal; }
};

TapReach ReachByTap(SceneObject& object, const UiInput& input);

// Whether `object` is `ancestor` or lies below it.
bool IsWithin(const SceneObject* object, const SceneObject& ancestor);

}  // namespace gh
