// WindowPlacement: how big the app's window is and where on it the UI is drawn, worked out from
// the screen alone (no SDL calls, so every rule can be tried on made-up screens).
//
// The app is shaped like a phone: a 9:16 portrait window (16:9 when it starts landscape). On a
// screen that is portrait and small (a phone) it takes the whole screen; elsewhere it opens
// windowed, about three quarters of the usable height (at least 800 pixels tall when that
// fits), shrunk to fit the usable area less room for the window's title bar and borders.
// Turning the window swaps its sides and shrinks it, keeping its shape, when the turned window
// would not fit. When the window's shape is the other way round from the orientation shown (the
// user made a portrait window wider than tall, or the window system would not turn it), the UI
// is drawn in the largest 9:16 (or 16:9) area centred in it, with black bars beside.
#pragma once

#include "platform/render/DrawnFrame.h"

namespace gh {

// The screen a window opens on, in screen coordinates.
struct ScreenFacts {
  PixelRect bounds;           // the whole screen
  PixelRect usable;           // less panels and docks
  float diagonalInches = 0;   // 0 when the screen does not tell its size
};

struct WindowPlan {
  int width = 0;
  int height = 0;
  bool fullScreen = false;
};

class WindowPlacement {
 public:
  // Room kept free around a window for its decorations, in screen coordinates.
  static constexpr int DECORATION_WIDTH = 16;
  static constexpr int DECORATION_HEIGHT = 64;
  // A portrait screen with a diagonal below this, or a short side of at most PHONE_SHORT_SIDE
  // (for screens that do not tell their size or tell it wrong), is a phone's.
  static constexpr float PHONE_DIAGONAL_INCHES = 8;
  static constexpr int PHONE_SHORT_SIDE = 800;

  static bool IsPhone(const ScreenFacts& screen);
  // The window to open for a portrait (or landscape) start.
  static WindowPlan Choose(const ScreenFacts& screen, bool landscape);
  // The size of a `width` x `height` window turned a quarter: sides swapped, then shrunk
  // (keeping the shape) to fit the usable area less the decorations' room.
  static WindowPlan Turned(int width, int height, const ScreenFacts& screen);
  // Where the UI is drawn in an output of `width` x `height` pixels showing a portrait (or
  // landscape) orientation: all of it when its shape agrees (or it is square), otherwise the
  // largest centred area of the orientation's 9:16 shape.
  static PixelRect DrawingArea(int width, int height, bool landscape);
};

}  // namespace gh
