/*
 * Drives a scroll view by normalized position, by direct drags and through pointer input, and
 * checks where the content comes to rest. The offset counts units scrolled down from the top, so
 * it is (1 - position) * 1000 for the fixture's content. Moves change the offset at once, while
 * the listener hears of them as frames run, so tests step frames before they read events_.
 */
#include "platform/ui/ScrollView.h"

#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/UiInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

// A 1000 x 500 viewport at the canvas centre with content 1500 high anchored to its top, so the
// scroll range is 1000 units.
class ScrollViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    viewport_ = &Box(nullptr, "View", {0, 0}, {1000, 500});
    Picture(*viewport_);
    content_ = &Box(viewport_->object(), "Content", {0, 0}, {0, 1500}, {0, 1}, {1, 1}, {0.5f, 1});
    Picture(*content_);
    view_ = &viewport_->object()->AddComponent<ScrollView>();
    view_->content = content_;
    view_->onValueChanged.AddListener([this](Vec2 p) {
      EXPECT_EQ(p.x, 0);
      events_.push_back(p.y);
    });
    // Runs the first frame at rest, which raises no event, so events_ starts out empty.
    Frames(1);
  }
  float Y() const { return view_->verticalNormalizedPosition(); }

  LayoutRect* viewport_ = nullptr;
  LayoutRect* content_ = nullptr;
  ScrollView* view_ = nullptr;
  std::vector<float> events_;
};

TEST_F(ScrollViewTest, PositionRunsFromOneAtTheTopToZeroAtTheBottom) {
  EXPECT_FLOAT_EQ(Y(), 1);
  view_->SetVerticalNormalizedPosition(0);
  EXPECT_FLOAT_EQ(view_->offset(), 1000);
  EXPECT_FLOAT_EQ(content_->worldRect().y, viewport_->worldRect().y);  // bottoms meet
  view_->SetVerticalNormalizedPosition(0.25f);
  EXPECT_FLOAT_EQ(view_->offset(), 750);
  EXPECT_TRUE(events_.empty());  // raised in the frame step, once
  Frames(3);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_FLOAT_EQ(events_[0], 0.25f);
}

TEST_F(ScrollViewTest, PulledPastEitherEndGoesBeyondAndSpringsBack) {
  struct Case {
    const char* what;
    float start, pull;
    bool above;
    float rest;
  };
  // A start is a position, a pull is in units. The negative pull at the top takes the offset below
  // 0, so the position exceeds 1; the positive one at the bottom takes it past 1000, so the
  // position drops below 0.
  const Case cases[] = {{"past the top", 1, -200, true, 1}, {"past the bottom", 0, 200, false, 0}};
  for (const Case& c : cases) {
    view_->SetVerticalNormalizedPosition(c.start);
    Frames(1);
    // The frame before this raises the event for the jump to the start; clearing it leaves the
    // pull as the first one recorded.
    events_.clear();
    view_->BeginDrag();
    view_->Drag(c.pull);
    Frames(1);
    const float pulled = Y();
    EXPECT_TRUE(c.above ? pulled > 1 : pulled < 0) << c.what << ": " << pulled;
    // The rubber band gives less than the pointer moved.
    EXPECT_LT(std::abs(view_->offset() - (1 - c.start) * 1000), 200) << c.what;
    view_->EndDrag();
    Frames(100);
    EXPECT_NEAR(Y(), c.rest, 1e-4) << c.what;
    ASSERT_FALSE(events_.empty()) << c.what;
    EXPECT_FLOAT_EQ(events_.front(), pulled) << c.what;
    EXPECT_NEAR(events_.back(), c.rest, 1e-4) << c.what;
    // Once still, nothing more is raised.
    const size_t count = events_.size();
    Frames(5);
    EXPECT_EQ(events_.size(), count) << c.what;
  }
}

TEST_F(ScrollViewTest, FlingKeepsMovingUntilStopped) {
  view_->SetVerticalNormalizedPosition(0.8f);
  Frames(1);
  view_->BeginDrag();
  // 20 units in each 0.01 s frame is about 2000 units a second. The offset goes from 200 to about
  // 300, well inside the range, so no spring takes part.
  for (int i = 0; i < 5; ++i) {
    view_->Drag(20);
    Frames(1);
  }
  view_->EndDrag();
  const float released = view_->offset();
  Frames(5);
  EXPECT_GT(view_->offset(), released + 10);  // inertia carried it on
  view_->StopMovement();
  const float stopped = view_->offset();
  Frames(10);
  EXPECT_FLOAT_EQ(view_->offset(), stopped);
}

TEST_F(ScrollViewTest, ShortContentGoesBelowZeroOnlyWhenPulledUp) {
  content_->size.y = 300;  // shorter than the viewport: no range
  Frames(1);
  EXPECT_FLOAT_EQ(Y(), 1);
  view_->BeginDrag();
  view_->Drag(100);
  // Read without a frame in between: the pull must show in the position at once.
  EXPECT_LT(Y(), 0);
  view_->EndDrag();
  Frames(100);
  EXPECT_NEAR(Y(), 1, 1e-4);
}

TEST_F(ScrollViewTest, PointerDragScrollsAndCancelsTheClick) {
  UiInput input(rt());
  rt().AddFrameHooks(&input);
  int clicks = 0;
  LayoutRect& row = Box(content_->object(), "Row", {0, -100}, {800, 100}, {0.5f, 1}, {0.5f, 1});
  Picture(row);
  row.object()->AddComponent<Button>().onClick.AddListener([&] { ++clicks; });
  const Vec2 start = UiInput::PixelOf(*row.object(), row.worldRect().center());
  input.PointerDown(start);
  Frames(1);
  for (int i = 1; i <= 6; ++i) {
    input.PointerMove({start.x, start.y - 50.0f * static_cast<float>(i)});  // upward on screen
    Frames(1);
  }
  input.PointerUp({start.x, start.y - 300});
  Frames(1);
  EXPECT_EQ(clicks, 0);
  EXPECT_GT(view_->offset(), 250);
  EXPECT_LT(Y(), 1);

  input.Wheel(start, 10);  // ten notches toward the top: past it, then back
  Frames(100);
  EXPECT_NEAR(Y(), 1, 1e-4);
  // The input object dies at the end of this body, before TearDown destroys the runtime, so the
  // runtime has to let go of it first.
  rt().RemoveFrameHooks(&input);
}

}  // namespace
}  // namespace gh::test
