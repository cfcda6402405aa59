// Display: the app's window (or, headless, an offscreen picture of the same size), drawing the
// UI each frame and feeding window events to the UI input.
//
// Interactive: a resizable window shaped like a phone, sized for the first screen by
// WindowPlacement (full screen on a phone's screen, windowed elsewhere), drawn by the display's
// accelerated renderer when it has one and by SDL's software renderer otherwise (SDL_RENDER_DRIVER
// picks one by name); the layout is the same either way. The UI is laid out for the window's
// drawable size each frame, so it follows the user's resizing, and text is rasterized at the size
// it is drawn at. Headless: no window and no display needed; the UI is drawn by SDL's software
// renderer into a picture in memory of the options' size, so the same scene gives the same
// pixels every run. Either way the screen orientation (the runtime's ScreenOrientation) turns the
// drawing between portrait and landscape at the start of drawing, with the canvas kept upright:
// a window is turned a quarter when the orientation changes; until the window system applies the
// new size, and whenever the window is shaped the other way round (the user's choice, full screen,
// maximized), the UI is drawn in the part of it that WindowPlacement::DrawingArea() gives, with
// black bars beside. width(), height(), pointer positions and what Look() describes are in pixels
// of that drawing area.
//
// As frame hooks (register the display before the UiInput it feeds): DeliverInput() pumps the
// window's events into the UiInput (pointer, touch, wheel, keys, text, Control+V pastes the clipboard,
// the close button sets quitRequested()); LayOutAndDraw() lays out every loaded scene and, when
// what it shows differs from the last drawn frame (FrameContent) or the window asked to be
// painted again, draws and shows it; otherwise the window keeps the last picture and nothing is
// drawn. Screenshots always draw. While a window is open, work posted to the main-thread queue
// wakes WaitForEvents(). One display at a time; it must be destroyed before the runtime.
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Result.h"
#include "platform/core/Runtime.h"

namespace gh {

class DrawnFrame;
class UiInput;

struct DisplayOptions {
  bool headless = false;
  // The portrait size (landscape swaps the two) of the headless picture, and of a window when
  // `fitScreen` is off or the screen cannot be asked.
  int width = 450;
  int height = 800;
  // A window's size (and full screen) is chosen for the screen by WindowPlacement.
  bool fitScreen = true;
  std::string title = "ghosthunt";
  // Frames that would show what the last one showed are not drawn. The program turns this off
  // for headless runs, whose drawing cost keeps the fixed-step clock near the pace of the board's
  // and the devices' worker threads that driven journeys wait for.
  bool skipUnchanged = true;
};

class Display : public FrameHooks {
 public:
  // Opens the window (or the offscreen picture). Fails with a clear reason when there is no
  // display to open a window on or SDL cannot start.
  static Result<std::unique_ptr<Display>> Open(Runtime& runtime, UiInput& input,
                                               const DisplayOptions& options);
  ~Display() override;

  void DeliverInput() override;
  void LayOutAndDraw() override;

  // Draws the current state again and writes it as a PNG file; fails with the reason when the
  // picture cannot be read or written.
  Status SaveScreenshot(const std::filesystem::path& file);
  // Draws the current state again and describes it into `frame`: what the painter drew and the
  // frame's pixels. Fails with the reason when the pixels cannot be read.
  Status Look(DrawnFrame& frame);

  // Interactive: blocks until a window event arrives, work is posted to the main thread, or
  // `seconds` have passed, whichever comes first (the event stays queued for DeliverInput()).
  // Headless it returns at once.
  void WaitForEvents(double seconds) const;
  // Whether the last LayOutAndDraw() drew (false: the frame showed what the last one showed).
  bool drewLastFrame() const;
  // Frame-time seconds until what is shown changes by itself (a caret's blink); infinity when
  // nothing on screen would.
  double secondsUntilChange() const;
  // Frames drawn so far by LayOutAndDraw() (for benchmarks and tests: none while nothing changes).
  uint64_t framesDrawn() const;

  bool quitRequested() const;
  // The drawing size in pixels (after orientation).
  int width() const;
  int height() const;
  // The renderer drawing the frames ("software", or the accelerated one's name).
  const std::string& rendererName() const;
  // Text pictures made so far (for benchmarks: none should be made while nothing changes).
  uint64_t textRasterizations() const;

  struct State;

 private:
  explicit Display(std::unique_ptr<State> state);
  // Turns the window to the orientation asked for and sets the canvas to the drawing size.
  void PrepareFrame();
  // Draws the current state into the renderer's target (the caller presents).
  void DrawFrame();
  std::unique_ptr<State> state_;
};

}  // namespace gh
