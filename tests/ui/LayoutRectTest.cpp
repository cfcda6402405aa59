/*
 * Checks how anchors, pivot, position and size turn into world and local coordinates, with y
 * growing upward. Boxes built through the fixture are read back directly, without running a frame,
 * so the results must follow the fields as they stand at the time of the call. The later tests add
 * a canvas scaled to the window, rotation, and a fitter that sizes a child from its parent.
 */
#include "platform/ui/LayoutRect.h"

#include "platform/ui/AspectRatioFitter.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

struct LayoutCase {
  const char* what;
  Vec2 anchorMin, anchorMax, pivot, position, size;
  Rect expected;  // in a 400 x 200 parent at (100, 50)
};

class LayoutRectTest : public UiTest {};

TEST_F(LayoutRectTest, PlacesRectanglesInTheirParent) {
  // An extent is the parent's span between the anchors plus size, and position moves the pivot
  // away from its point in that span. For the inset case that gives 400 - 20 by 200 - 40 = 380 x
  // 160 about the centre (300, 150), so the lower left corner is at (110, 70).
  const LayoutCase cases[] = {
      {"centred, unstretched", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 20},
       {280, 140, 40, 20}},
      {"top-left anchor and pivot", {0, 1}, {0, 1}, {0, 1}, {10, -5}, {40, 20}, {110, 225, 40, 20}},
      {"bottom-right pivot, moved", {1, 0}, {1, 0}, {1, 0}, {-10, 10}, {40, 20}, {450, 60, 40, 20}},
      {"stretched both ways, inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40},
       {110, 70, 380, 160}},
      {"stretched across the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 30}, {100, 220, 400, 30}},
      {"half stretch, offset pivot", {0.5f, 0}, {1, 1}, {0, 0}, {5, 0}, {0, 0},
       {305, 50, 200, 200}},
  };
  LayoutRect& parent = Box(nullptr, "P", {0, 0}, {400, 200}, {0, 0}, {0, 0}, {0, 0});
  parent.position = {100, 50};
  for (const auto& c : cases) {
    LayoutRect& r = Box(parent.object(), c.what, c.position, c.size, c.anchorMin, c.anchorMax, c.pivot);
    EXPECT_EQ(r.worldRect(), c.expected) << c.what;
    // The laid-out extent equals the set size only when unstretched.
    const bool stretched = c.anchorMin != c.anchorMax;
    EXPECT_EQ(r.extent() == r.size, !stretched) << c.what;
  }
}

TEST_F(LayoutRectTest, NestedWorldAndLocalPositions) {
  LayoutRect& a = Box(nullptr, "A", {0, 0}, {1000, 1000}, {0, 0}, {0, 0}, {0, 0});
  LayoutRect& b = Box(a.object(), "B", {100, -100}, {200, 200}, {0, 1}, {0, 1}, {0, 1});
  LayoutRect& c = Box(b.object(), "C", {0, 0}, {50, 50});
  EXPECT_EQ(b.worldPosition(), (Vec2{100, 900}));
  EXPECT_EQ(c.worldPosition(), (Vec2{200, 800}));
  EXPECT_EQ(c.localPosition(), (Vec2{100, -100}));  // from B's pivot (its top-left)

  c.SetLocalPosition({0, -30});
  EXPECT_EQ(c.worldPosition(), (Vec2{100, 870}));
  // Moving the parent moves the child in the world, not locally.
  a.position = {10, 0};
  EXPECT_EQ(c.worldPosition(), (Vec2{110, 870}));
  EXPECT_EQ(c.localPosition(), (Vec2{0, -30}));
}

TEST_F(LayoutRectTest, RootsFillTheCanvasScaledToTheWindow) {
  scene().CreateRoot("Screen").AddComponent<Canvas>();
  LayoutRect& canvasRect = scene().FindRoot("Screen")->AddComponent<LayoutRect>();
  LayoutRect& full = Box(canvasRect.object(), "Full", {0, 0}, {0, 0}, {0, 0}, {1, 1});
  EXPECT_EQ(full.worldRect(), (Rect{0, 0, 1080, 1920}));

  // A landscape window keeps the reference upright: 1920 x 1080 units at the smaller scale.
  Canvas::SetScreenPixels(800, 450);
  // 800 / 1920 and 450 / 1080 are both 0.41667, so the window holds 1920 x 1080 units. The pixel
  // size is static; the fixture's TearDown puts 1080 x 1920 back.
  EXPECT_FLOAT_EQ(Canvas::ScaleFor(Canvas::DEFAULT_REFERENCE), 450.0f / 1080.0f);
  Rect r = full.worldRect();
  EXPECT_FLOAT_EQ(r.h, 1080);
  EXPECT_NEAR(r.w, 1920, 0.01);
}

TEST_F(LayoutRectTest, RotationIsReportedInZeroTo360) {
  LayoutRect& r = Box(nullptr, "R", {0, 0}, {10, 10});
  r.Rotate(-90);
  EXPECT_FLOAT_EQ(r.rotation(), 270);
  // 270 + 450 = 720, two full turns, which must read as 0 and not 360.
  r.Rotate(450);
  EXPECT_FLOAT_EQ(r.rotation(), 0);
}

TEST_F(LayoutRectTest, AspectRatioFitterModes) {
  LayoutRect& parent = Box(nullptr, "P", {0, 0}, {400, 200});
  LayoutRect& child = Box(parent.object(), "C", {0, 0}, {10, 10});
  auto& fitter = child.object()->AddComponent<AspectRatioFitter>();
  fitter.aspectRatio = 1.0f;
  fitter.mode = AspectMode::FitInParent;
  fitter.Apply();
  EXPECT_EQ(child.extent(), (Vec2{200, 200}));
  fitter.mode = AspectMode::EnvelopeParent;
  fitter.Apply();
  EXPECT_EQ(child.extent(), (Vec2{400, 400}));
  // This mode keeps the width of 400 left by the envelope step and derives the height as 400 / 2,
  // so the order of the steps matters.
  fitter.mode = AspectMode::WidthControlsHeight;
  fitter.aspectRatio = 2.0f;
  fitter.Apply();
  EXPECT_EQ(child.extent(), (Vec2{400, 200}));
}

}  // namespace
}  // namespace gh::test
