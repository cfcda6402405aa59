// Touch through the window's real event path: finger events pushed into SDL's queue drive the
// UI as the pointer does, each press counts once, and a second finger never moves a scroll view.
#include <SDL.h>

#include <memory>

#include "platform/render/Display.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

// A window (SDL's dummy video driver) holding a button above a scroll view whose content is
// 1000 units taller than its 1000 x 500 viewport.
class TouchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    input_ = std::make_unique<UiInput>(rt());
    auto display = Display::Open(rt(), *input_, DisplayOptions{});
    ASSERT_TRUE(display.ok()) << display.message();
    display_ = std::move(*display);
    rt().AddFrameHooks(display_.get());
    rt().AddFrameHooks(input_.get());
    button_ = &Box(nullptr, "Button", {0, 600}, {400, 200});
    Picture(*button_);
    button_->object()->AddComponent<Button>().onClick.AddListener([this] { ++clicks_; });
    viewport_ = &Box(nullptr, "View", {0, -200}, {1000, 500});
    Picture(*viewport_);
    LayoutRect& content = Box(viewport_->object(), "Content", {0, 0}, {0, 1500}, {0, 1}, {1, 1},
                              {0.5f, 1});
    Picture(content);
    view_ = &viewport_->object()->AddComponent<ScrollView>();
    view_->content = &content;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Frames(1);
  }
  void TearDown() override {
    if (display_) rt().RemoveFrameHooks(display_.get());
    display_.reset();
    input_.reset();
    UiTest::TearDown();
  }

  // Where a point of a box is, as fractions of the window (a finger's coordinates).
  SDL_FPoint Fraction(const LayoutRect& box, Vec2 offset = {}) const {
    const Vec2 p = UiInput::PixelOf(*box.object(), box.worldRect().center() + offset);
    return {p.x / static_cast<float>(display_->width()), p.y / static_cast<float>(display_->height())};
  }
  static void Finger(Uint32 type, SDL_FingerID id, SDL_FPoint at, SDL_TouchID touch = 1) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = at.x;
    e.tfinger.y = at.y;
    e.tfinger.pressure = 1;
    SDL_PushEvent(&e);
  }
  // A left-button mouse event at a fraction of the window; `which` tells who made it.
  void Mouse(Uint32 type, SDL_FPoint at, Uint32 which) const {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<int>(at.x * static_cast<float>(display_->width()));
    e.button.y = static_cast<int>(at.y * static_cast<float>(display_->height()));
    SDL_PushEvent(&e);
  }
  void MouseMotion(SDL_FPoint at, Uint32 which) const {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = static_cast<int>(at.x * static_cast<float>(display_->width()));
    e.motion.y = static_cast<int>(at.y * static_cast<float>(display_->height()));
    SDL_PushEvent(&e);
  }

  std::unique_ptr<UiInput> input_;
  std::unique_ptr<Display> display_;
  LayoutRect* button_ = nullptr;
  LayoutRect* viewport_ = nullptr;
  ScrollView* view_ = nullptr;
  int clicks_ = 0;
};

TEST_F(TouchTest, EachTapCountsOnceWhetherItCameFromAFingerOrTheMouse) {
  const SDL_FPoint at = Fraction(*button_);
  // A finger tap, with the mouse press SDL makes from it.
  Finger(SDL_FINGERDOWN, 7, at);
  Mouse(SDL_MOUSEBUTTONDOWN, at, SDL_TOUCH_MOUSEID);
  Frames(1);
  Finger(SDL_FINGERUP, 7, at);
  Mouse(SDL_MOUSEBUTTONUP, at, SDL_TOUCH_MOUSEID);
  Frames(1);
  EXPECT_EQ(clicks_, 1);
  // A mouse click, with the touch SDL makes from it.
  Mouse(SDL_MOUSEBUTTONDOWN, at, 0);
  Finger(SDL_FINGERDOWN, 0, at, SDL_MOUSE_TOUCHID);
  Frames(1);
  Mouse(SDL_MOUSEBUTTONUP, at, 0);
  Finger(SDL_FINGERUP, 0, at, SDL_MOUSE_TOUCHID);
  Frames(1);
  EXPECT_EQ(clicks_, 2);
}

TEST_F(TouchTest, AFingerDragScrollsAndFlingsOnAndASecondFingerIsIgnored) {
  ASSERT_FLOAT_EQ(view_->verticalNormalizedPosition(), 1);
  const SDL_FPoint start = Fraction(*viewport_);
  Finger(SDL_FINGERDOWN, 1, start);
  Mouse(SDL_MOUSEBUTTONDOWN, start, SDL_TOUCH_MOUSEID);
  Frames(1);
  // A second finger lands and sweeps far downward: it must not move the view.
  Finger(SDL_FINGERDOWN, 2, {start.x + 0.1f, start.y});
  for (int i = 1; i <= 5; ++i) Finger(SDL_FINGERMOTION, 2, {start.x + 0.1f, start.y + 0.05f * i});
  Finger(SDL_FINGERUP, 2, {start.x + 0.1f, start.y + 0.25f});
  Frames(1);
  EXPECT_FLOAT_EQ(view_->verticalNormalizedPosition(), 1) << "the second finger scrolled";
  // The first finger flicks upward and lifts, with the mouse moves SDL makes from it: the content
  // follows the finger once (96 pixels, 230 units) and glides on.
  for (int i = 1; i <= 4; ++i) {
    const SDL_FPoint at{start.x, start.y - 0.03f * static_cast<float>(i)};
    Finger(SDL_FINGERMOTION, 1, at);
    MouseMotion(at, SDL_TOUCH_MOUSEID);
    Frames(1);
  }
  Finger(SDL_FINGERUP, 1, {start.x, start.y - 0.12f});
  Mouse(SDL_MOUSEBUTTONUP, {start.x, start.y - 0.12f}, SDL_TOUCH_MOUSEID);
  Frames(1);
  const float lifted = view_->offset();
  EXPECT_GT(lifted, 200);
  EXPECT_LT(lifted, 300) << "the finger's moves were counted twice";
  EXPECT_GT(view_->velocity(), 0) << "no fling";
  Frames(10);
  EXPECT_GT(view_->offset(), lifted + 10) << "the fling stopped at the lift";
  EXPECT_EQ(clicks_, 0);
}

}  // namespace
}  // namespace gh::test
