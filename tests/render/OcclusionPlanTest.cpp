// The uncovered parts of opaque rectangles, checked pixel by pixel against the rectangles drawn
// after them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/render/OcclusionPlan.h"

namespace gh::test {
namespace {

// Checks OcclusionPlan by brute force. Rectangles go in with Add in drawing order, and
// Uncovered(index) gives back the pieces of that one which no later rectangle hides. The first
// test works out the visible pixels on its own with Inside and compares them with the pieces,
// pixel by pixel. The other tests pin down the fallback for too many pieces and the reuse of one
// plan after Clear.
bool Inside(const SDL_Rect& r, int x, int y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

struct Case {
  const char* what;
  std::vector<SDL_Rect> areas;  // in drawing order; the first is the one checked
};

const Case CASES[] = {
    {"nothing after it", {{2, 3, 10, 8}}},
    {"covered whole", {{2, 3, 10, 8}, {0, 0, 20, 20}}},
    {"covered exactly", {{2, 3, 10, 8}, {2, 3, 10, 8}}},
    {"a hole in the middle", {{0, 0, 20, 20}, {5, 5, 4, 6}}},
    {"cut at each edge", {{0, 0, 20, 20}, {-3, 4, 5, 5}, {18, 10, 9, 2}, {6, -1, 3, 4}, {9, 17, 2, 9}}},
    {"overlapping covers", {{0, 0, 30, 30}, {2, 2, 12, 12}, {8, 8, 12, 12}, {10, 0, 3, 30}}},
    {"covers elsewhere", {{10, 10, 5, 5}, {0, 0, 10, 10}, {15, 15, 4, 4}, {10, 0, 5, 10}}},
    {"an empty area", {{4, 4, 0, 7}, {0, 0, 2, 2}}},
    {"empty covers", {{0, 0, 8, 8}, {2, 2, 0, 5}, {3, 3, 4, -1}}},
};

TEST(OcclusionPlanTest, UncoveredPartsAreExactlyTheAreaOutsideLaterRectangles) {
  for (const Case& c : CASES) {
    OcclusionPlan plan;
    plan.Add({100, 100, 5, 5});  // an earlier one never covers a later one
    for (const SDL_Rect& a : c.areas) plan.Add(a);
    // The unrelated rectangle above took index 0, so the checked area is index 1.
    const std::vector<SDL_Rect> parts = plan.Uncovered(1);
    for (int y = -5; y < 35; ++y) {
      for (int x = -5; x < 35; ++x) {
        bool visible = Inside(c.areas[0], x, y);
        for (size_t i = 1; i < c.areas.size(); ++i) visible = visible && !Inside(c.areas[i], x, y);
        // Counts the pieces over a pixel instead of noting a hit, so two overlapping pieces give 2
        // and fail just as a gap gives 0.
        int painted = 0;
        for (const SDL_Rect& p : parts) painted += Inside(p, x, y) ? 1 : 0;
        ASSERT_EQ(painted, visible ? 1 : 0) << c.what << " at " << x << "," << y;
      }
    }
  }
}

TEST(OcclusionPlanTest, TooManyPiecesGiveTheWholeRectangle) {
  OcclusionPlan plan;
  const SDL_Rect whole{0, 0, 200, 200};
  plan.Add(whole);
  // A 10 x 10 grid of separate 2 x 2 holes, the last at 185, 185, so none touches another or the
  // edge.
  for (int i = 0; i < 100; ++i) plan.Add({5 + 20 * (i % 10), 5 + 20 * (i / 10), 2, 2});  // holes
  const std::vector<SDL_Rect>& parts = plan.Uncovered(0);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].x, whole.x);
  EXPECT_EQ(parts[0].y, whole.y);
  EXPECT_EQ(parts[0].w, whole.w);
  EXPECT_EQ(parts[0].h, whole.h);
}

TEST(OcclusionPlanTest, StartsAfreshEachFrame) {
  OcclusionPlan plan;
  plan.Add({0, 0, 10, 10});
  plan.Add({0, 0, 10, 10});
  EXPECT_TRUE(plan.Uncovered(0).empty());
  plan.Clear();
  plan.Add({0, 0, 10, 10});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan.Uncovered(0).size(), 1u);
}

}  // namespace
}  // namespace gh::test
