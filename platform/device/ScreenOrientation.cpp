/*
 * Converts orientations to and from their names and works out which one the screen should show.
 * Resolve() only reads the request, the current orientation and the three flags; nothing changes
 * until its result is handed to Apply().
 */
#include "platform/device/ScreenOrientation.h"

#include <array>

namespace gh {
namespace {

// Indexed by the enum's numeric value, so the order must stay that of Orientation; a new
// enumerator needs its name at the same position.
constexpr std::array<std::string_view, 5> NAMES = {"Portrait", "PortraitUpsideDown",
                                                    "LandscapeLeft", "LandscapeRight",
                                                    "AutoRotation"};

}  // namespace

std::string_view OrientationName(Orientation o) { return NAMES[static_cast<size_t>(o)]; }

std::optional<Orientation> OrientationFromName(std::string_view name) {
  for (size_t i = 0; i < NAMES.size(); ++i) {
    if (NAMES[i] == name) return static_cast<Orientation>(i);
  }
  return std::nullopt;
}

bool IsLandscape(Orientation o) {
  return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight;
}

Orientation ScreenOrientation::Resolve() const {
  if (requested_ != Orientation::AutoRotation) return requested_;
  auto allowed = [this](Orientation o) {
    switch (o) {
      case Orientation::Portrait:
      case Orientation::PortraitUpsideDown:
        // One flag covers both portrait ways up.
        return autoRotateToPortrait;
      case Orientation::LandscapeLeft:
        return autoRotateToLandscapeLeft;
      case Orientation::LandscapeRight:
        return autoRotateToLandscapeRight;
      case Orientation::AutoRotation:
        return false;
    }
    return false;
  };
  // Staying put wins over the order below: a screen at LandscapeRight stays there while that is
  // allowed, even if portrait is allowed too.
  if (allowed(current_)) return current_;
  for (Orientation o : {Orientation::Portrait, Orientation::LandscapeLeft,
                        Orientation::LandscapeRight}) {
    if (allowed(o)) return o;
  }
  // Reached when all three flags are false.
  return current_;
}

void ScreenOrientation::Reset() {
  requested_ = Orientation::Portrait;
  current_ = Orientation::Portrait;
  autoRotateToPortrait = autoRotateToLandscapeLeft = autoRotateToLandscapeRight = true;
}

}  // namespace gh
