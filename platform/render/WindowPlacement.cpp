/*
 * Window sizes are worked out in integer screen coordinates from the arguments alone, and no state
 * is kept between calls. Choose gives a phone its full bounds and otherwise has Fit size a 9:16
 * shape within the usable area less the decorations. Turned works from the size it is given, and
 * DrawingArea from the output alone.
 */
#include "platform/render/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace gh {
namespace {

constexpr int SHORT = 9;
constexpr int LONG = 16;
constexpr int PREFERRED_LONG_SIDE = 800;

// The largest size of `longSide` x its 9:16 short side (across or down) within `room`.
WindowPlan Fit(int longSide, bool landscape, int roomW, int roomH) {
  const int roomLong = landscape ? roomW : roomH;
  const int roomShort = landscape ? roomH : roomW;
  // The short side's room is converted to the long side it permits, so one minimum covers both: in
  // portrait, a room of 984 x 1016 permits 984 * 16 / 9 = 1749 by width, so the height of 1016
  // decides.
  longSide = std::min({longSide, roomLong, roomShort * LONG / SHORT});
  longSide = std::max(longSide, LONG);
  const int shortSide = std::max(longSide * SHORT / LONG, SHORT);
  WindowPlan plan;
  plan.width = landscape ? longSide : shortSide;
  plan.height = landscape ? shortSide : longSide;
  return plan;
}

}  // namespace

bool WindowPlacement::IsPhone(const ScreenFacts& screen) {
  const PixelRect& b = screen.bounds;
  if (b.h <= b.w) return false;
  if (screen.diagonalInches > 0 && screen.diagonalInches < PHONE_DIAGONAL_INCHES) return true;
  return b.w <= PHONE_SHORT_SIDE;
}

WindowPlan WindowPlacement::Choose(const ScreenFacts& screen, bool landscape) {
  if (IsPhone(screen)) return {screen.bounds.w, screen.bounds.h, true};
  const int roomW = screen.usable.w - DECORATION_WIDTH;
  const int roomH = screen.usable.h - DECORATION_HEIGHT;
  const int preferred = std::max(PREFERRED_LONG_SIDE, screen.usable.h * 3 / 4);
  return Fit(preferred, landscape, roomW, roomH);
}

WindowPlan WindowPlacement::Turned(int width, int height, const ScreenFacts& screen) {
  const int roomW = screen.usable.w - DECORATION_WIDTH;
  const int roomH = screen.usable.h - DECORATION_HEIGHT;
  // Without this, a room of zero or less would make the shrink factor zero or negative.
  if (roomW <= 0 || roomH <= 0) return {height, width, false};
  // Keep the window's own shape (the user may have changed it), shrunk as a whole to fit.
  const double shrink = std::min({1.0, static_cast<double>(roomW) / height,
                                  static_cast<double>(roomH) / width});
  WindowPlan plan;
  // Rounding down keeps the result within the room: 450 x 800 turned in a room of 600 x 900
  // shrinks by 0.75 to 600 x 337.
  plan.width = std::max(1, static_cast<int>(std::floor(height * shrink)));
  plan.height = std::max(1, static_cast<int>(std::floor(width * shrink)));
  return plan;
}

PixelRect WindowPlacement::DrawingArea(int width, int height, bool landscape) {
  if (width == height || (width > height) == landscape) return {0, 0, width, height};
  // 9:16 (or 16:9) fitted into the output, centred.
  int w = 0, h = 0;
  if (landscape) {
    w = width;
    h = width * SHORT / LONG;
  } else {
    h = height;
    w = height * SHORT / LONG;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

}  // namespace gh
