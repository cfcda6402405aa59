// ScreenOrientation: the orientation the app asks the screen for, and which orientations the
// screen may turn to on its own.
//
// The app sets `Set(Orientation::Portrait)` or a landscape orientation; the display turns the
// window's shape to match at its next frame, keeping the canvas upright (a portrait window is
// taller than wide, a landscape one wider than tall). Orientation::AutoRotation leaves the turn to
// the device, within the allowed orientations; a desktop window has no sensor, so it keeps its
// current shape unless the current shape is no longer allowed, in which case it turns to the
// first allowed one (portrait, landscape-left, landscape-right). The runtime's services hold the
// screen's orientation (made on first use, with everything allowed). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace gh {

enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

std::string_view OrientationName(Orientation o);  // "Portrait", "LandscapeLeft", ...
std::optional<Orientation> OrientationFromName(std::string_view name);
bool IsLandscape(Orientation o);

class ScreenOrientation {
 public:
  // The orientation the runtime's services make on first use.
  static std::unique_ptr<ScreenOrientation> MakeDefault() {
    return std::make_unique<ScreenOrientation>();
  }

  // What the app asked for.
  Orientation requested() const { return requested_; }
  void Set(Orientation o) { requested_ = o; }

  bool autoRotateToPortrait = true;
  bool autoRotateToLandscapeLeft = true;
  bool autoRotateToLandscapeRight = true;

  // The orientation the screen shows now (never AutoRotation).
  Orientation current() const { return current_; }
  // The orientation the screen should show, given the request and `current()`; the display calls
  // this each frame and then Apply().
  Orientation Resolve() const;
  void Apply(Orientation shown) { current_ = shown; }

  // Back to portrait with every rotation allowed (tests, a fresh start).
  void Reset();

 private:
  Orientation requested_ = Orientation::Portrait;
  Orientation current_ = Orientation::Portrait;
};

}  // namespace gh
