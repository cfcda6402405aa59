// The window: its size chosen for the screen (made-up screens), and a real window (SDL's dummy
// video driver, on its 1024 x 768 screen) whose UI follows any size the user gives it, with text
// rasterized at the size it is drawn, and which turns to landscape and back.
#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/device/ScreenOrientation.h"
#include "platform/core/Runtime.h"
#include "platform/render/DrawnFrame.h"
#include "platform/render/WindowPlacement.h"
#include "platform/ui/Button.h"
#include "tests/render/DrawnUiFixture.h"

namespace gh::test {
namespace {

// Tests the window in two layers. The WindowPlacementTest cases feed screen facts to plain size
// calculations and compare the results with worked numbers, without opening a window. The
// WindowTest cases open a display, change its SDL window or the orientation, run frames so that
// the change takes effect, and then read back the window's size and a DrawnFrame. Clicks go
// through SDL's event queue, which ties what is drawn to where it can be pressed.
struct ScreenCase {
  const char* what;
  ScreenFacts screen;
  bool landscape;
  WindowPlan plan;
};

TEST(WindowPlacementTest, WindowsFitTheirScreenInThePhonesShapeAndPhonesGoFullScreen) {
  // Portrait windows are 9:16 with the width rounded down. On the small laptop 740 usable rows
  // less 64 give 676, and 676 * 9 / 16 = 380. On the large desktop 1400 * 3 / 4 = 1050, which
  // gives 590. Phones get the screen's full bounds instead, 1440 rows and not the usable 1400,
  // whatever their shape.
  const std::vector<ScreenCase> cases = {
      {"a full-HD desktop with a panel", {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 24}, false,
       {450, 800, false}},
      {"a small laptop: shrunk to fit under the title bar",
       {{0, 0, 1366, 768}, {0, 28, 1366, 740}, 14}, false, {380, 676, false}},
      {"a large desktop: three quarters of the height", {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 27},
       false, {590, 1050, false}},
      {"a landscape start on the small laptop", {{0, 0, 1366, 768}, {0, 28, 1366, 740}, 14}, true,
       {800, 450, false}},
      {"a portrait desktop monitor stays windowed", {{0, 0, 1080, 1920}, {0, 0, 1080, 1880}, 23},
       false, {793, 1410, false}},
      {"a phone", {{0, 0, 720, 1440}, {0, 0, 720, 1400}, 5.7f}, false, {720, 1440, true}},
      {"a phone that does not tell its size", {{0, 0, 360, 720}, {0, 0, 360, 690}, 0}, false,
       {360, 720, true}},
      {"a phone with a made-up size (96 dots an inch)", {{0, 0, 720, 1440}, {0, 0, 720, 1440}, 16.8f},
       false, {720, 1440, true}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlan plan = WindowPlacement::Choose(c.screen, c.landscape);
    EXPECT_EQ(plan.width, c.plan.width);
    EXPECT_EQ(plan.height, c.plan.height);
    EXPECT_EQ(plan.fullScreen, c.plan.fullScreen);
    // Full-screen plans are left out: they have no decorations to leave room for and need not be
    // 9:16.
    if (!plan.fullScreen) {
      EXPECT_LE(plan.width, c.screen.usable.w - WindowPlacement::DECORATION_WIDTH);
      EXPECT_LE(plan.height, c.screen.usable.h - WindowPlacement::DECORATION_HEIGHT);
      const int longSide = std::max(plan.width, plan.height);
      // Integer division, as in the expected sizes, and taken from the longer side so that it
      // holds for landscape plans too.
      EXPECT_EQ(std::min(plan.width, plan.height), longSide * 9 / 16);
    }
  }
}

TEST(WindowPlacementTest, ATurnedWindowKeepsItsShapeWithinTheScreenAndTheUiKeepsItsOwn) {
  const ScreenFacts desktop{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 24};
  // Only 900 pixels wide, so a tall window cannot simply swap its sides here.
  const ScreenFacts narrow{{0, 0, 900, 1600}, {0, 0, 900, 1600}, 12};
  struct TurnCase {
    int width, height;
    ScreenFacts screen;
    int turnedWidth, turnedHeight;
  };
  // A turn swaps the sides and shrinks both alike if the result is too wide. On the narrow screen
  // 506 x 900 would become 900 x 506; 16 columns are kept free, so the width is 884 and the height
  // 506 * 884 / 900 = 497. The last case keeps its own 10:6 shape and is not forced to 16:9.
  for (const TurnCase& c : std::vector<TurnCase>{{450, 800, desktop, 800, 450},
                                                 {800, 450, desktop, 450, 800},
                                                 {506, 900, narrow, 884, 497},
                                                 {600, 1000, desktop, 1000, 600}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const WindowPlan turned = WindowPlacement::Turned(c.width, c.height, c.screen);
    EXPECT_EQ(turned.width, c.turnedWidth);
    EXPECT_EQ(turned.height, c.turnedHeight);
  }
  struct AreaCase {
    int width, height;
    bool landscape;
    PixelRect area;
  };
  // The UI fills the window unless the window lies the other way from the UI. Then it gets a
  // centred 9:16 or 16:9 strip: 1600 x 900 in portrait gives a width of 900 * 9 / 16 = 506,
  // starting at (1600 - 506) / 2 = 547. A square counts as fitting either way.
  for (const AreaCase& c : std::vector<AreaCase>{{450, 800, false, {0, 0, 450, 800}},
                                                 {500, 700, false, {0, 0, 500, 700}},
                                                 {1600, 900, false, {547, 0, 506, 900}},
                                                 {450, 800, true, {0, 273, 450, 253}},
                                                 {600, 600, true, {0, 0, 600, 600}}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(WindowPlacement::DrawingArea(c.width, c.height, c.landscape), c.area);
  }
}

// A screen with a title across the top and a button at the bottom, both anchored to the edges.
const char* const SCREEN = R"({"objects": [{"name": "Screen", "components": [{"type": "Canvas"}], "children": [
  {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
   "components": [{"type": "Image", "fields": {"color": "#FFFFFF"}}]},
  {"name": "Title", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
   "position": [0, -80], "size": [-160, 160]},
   "components": [{"type": "TextLabel", "fields": {"text": "Ghost hunt", "fontSize": 96,
                   "alignment": "Center"}}]},
  {"name": "Go", "rect": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0],
   "position": [0, 160], "size": [700, 180]},
   "components": [{"type": "Image", "fields": {"color": "#DDDDDD"}}, {"type": "Button"}],
   "children": [{"name": "Label", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-40, -40]},
     "components": [{"type": "TextLabel", "fields": {"text": "Go hunting", "alignment": "Center"}}]}]}]}]})";

class WindowTest : public DrawnUiTest {
 protected:
  DisplayOptions Options() const override { return DisplayOptions{}; }  // a window, sized for the screen
  void SetUp() override {
    DrawnUiTest::SetUp();
    // A fatal assertion leaves only the function it is in, so a failed base SetUp returns here as
    // usual; going on would load a scene without a working display.
    if (HasFatalFailure()) return;
    // Drops the events left from opening the window, so the tests start with an empty queue.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Load(SCREEN, "W");
  }
  // The one window open.
  static SDL_Window* Window() {
    // SDL gives each new window a higher id, so earlier tests in the same process may have used up
    // the low ones; the search takes the first id that still has a window.
    for (Uint32 id = 1; id < 100000; ++id) {
      if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    }
    return nullptr;
  }
  static std::pair<int, int> WindowSize() {
    int w = 0, h = 0;
    SDL_GetWindowSize(Window(), &w, &h);
    return {w, h};
  }
  // The user drags the window to `width` x `height`.
  void Resize(int width, int height) {
    SDL_SetWindowSize(Window(), width, height);
    // SDL_SetWindowSize changes only the window; the display follows while frames run, so callers
    // can read its new size straight after this.
    Frames(2);
  }
  DrawnFrame Look() {
    DrawnFrame frame;
    EXPECT_TRUE(display_->Look(frame).ok());
    return frame;
  }
  static const DrawnFrame::Piece* TextOf(const DrawnFrame& frame, const std::string& name) {
    // The result points into the given frame, so the frame must outlive it. Null means that no
    // object of that name has drawn text.
    for (const DrawnFrame::Piece& p : frame.pieces) {
      if (p.text && frame.elements[p.element].object->name() == name) return &p;
    }
    return nullptr;
  }
  // A left click at window coordinates.
  static void Click(int x, int y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      // Zeroed, so the event's source is mouse 0, an ordinary mouse and not one SDL makes from
      // touches. Both events only wait in the queue until the next frame.
      SDL_Event e{};
      e.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = x;
      e.button.y = y;
      SDL_PushEvent(&e);
    }
  }
};

TEST_F(WindowTest, OpensInThePhonesShapeForItsScreenDrawnByTheSoftwareRendererWithoutAGpu) {
  // 768 rows less 64 leave 704, and 704 * 9 / 16 = 396.
  EXPECT_EQ(WindowSize(), std::make_pair(396, 704));  // 1024 x 768 less the decorations' room
  EXPECT_EQ(display_->width(), 396);
  EXPECT_EQ(display_->height(), 704);
  EXPECT_EQ(display_->rendererName(), "software");
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

TEST_F(WindowTest, TheUiFollowsEverySizeTheUserGivesTheWindowWithTextRasterizedAtItsDrawnSize) {
  struct SizeCase {
    int width, height;
    PixelRect area;  // where the UI is drawn in the window
  };
  // In the last case the window is wider than tall, so the UI gets a strip 600 * 9 / 16 = 337
  // wide, starting at (1000 - 337) / 2 = 331. The 600 x 800 window is not 9:16 either, but it is
  // upright and is used whole.
  const std::vector<SizeCase> cases = {
      {720, 1280, {0, 0, 720, 1280}}, {270, 480, {0, 0, 270, 480}}, {396, 704, {0, 0, 396, 704}},
      {600, 800, {0, 0, 600, 800}},   {1000, 600, {331, 0, 337, 600}},
  };
  float lastRaster = 0;
  int clicks = 0;
  SceneObject* go = rt().scenes().Find("W")->Find("Screen/Go");
  ASSERT_NE(go, nullptr);
  go->GetComponent<Button>()->onClick.AddListener([&clicks] { ++clicks; });
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Read before the resize, so that pictures made during its frames count as new.
    const uint64_t pictures = display_->textRasterizations();
    Resize(c.width, c.height);
    ASSERT_EQ(WindowSize(), std::make_pair(c.width, c.height));
    EXPECT_EQ(display_->width(), c.area.w);
    EXPECT_EQ(display_->height(), c.area.h);
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    const DrawnFrame frame = Look();
    // The title is drawn from a picture made for this size, at its pixel size, unscaled.
    const DrawnFrame::Piece* title = TextOf(frame, "Title");
    ASSERT_NE(title, nullptr);
    const float scale = frame.elements[title->element].scale;
    EXPECT_FLOAT_EQ(title->rasterSize, 96 * scale);
    // Works only while neighbouring cases differ in scale, so a case added to the list must not
    // draw at the same scale as the one before it.
    EXPECT_NE(title->rasterSize, lastRaster);
    EXPECT_GT(display_->textRasterizations(), pictures) << "text drawn from an old picture";
    EXPECT_EQ(title->textureWidth, title->picture.w);
    EXPECT_EQ(title->textureHeight, title->picture.h);
    // From the top of the "h" to the foot of the "g" the ink spans most of the font size.
    EXPECT_GT(title->ink.h, 96 * scale * 0.6);
    // The 2 pixels leave room for rounding at small sizes: at a font size of 24 pixels the limit
    // is 28.4.
    EXPECT_LT(title->ink.h, 96 * scale * 1.1 + 2);
    EXPECT_TRUE(frame.screen().Contains(title->ink));
    lastRaster = title->rasterSize;
    // A click on the button's centre, in window coordinates, presses it.
    const DrawnFrame::Element* button = frame.Find(*go);
    ASSERT_NE(button, nullptr);
    // The element's rectangle is relative to the drawing area, while mouse events use window
    // coordinates, so the area's corner is added. At 1000 x 600 a click without the 331 would land
    // too far left.
    Click(c.area.x + button->shown.x + button->shown.w / 2, c.area.y + button->shown.y + button->shown.h / 2);
    // Reading the count after Click is fine, since the queued press is handled only in the frame
    // below.
    const int before = clicks;
    Frames(1);
    EXPECT_EQ(clicks, before + 1);
  }
}

TEST_F(WindowTest, TheLandscapeTurnTurnsTheWindowAndTurningBackRestoresIt) {
  Runtime::Get().services().Get<ScreenOrientation>().Set(Orientation::LandscapeLeft);
  Frames(2);
  // The swapped sides fit the 1024-pixel-wide screen, so nothing is shrunk.
  EXPECT_EQ(WindowSize(), std::make_pair(704, 396));
  EXPECT_EQ(display_->width(), 704);
  EXPECT_EQ(display_->height(), 396);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  Runtime::Get().services().Get<ScreenOrientation>().Set(Orientation::Portrait);
  Frames(2);
  // The exact first size again: a turn there and back must not lose pixels to rounding.
  EXPECT_EQ(WindowSize(), std::make_pair(396, 704));
  EXPECT_EQ(display_->width(), 396);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace gh::test
