// The vertical stack: texts that need more room push what is below them down, rows move
// together, and nothing moves at the designed size.
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/VerticalStack.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

// Anchors and pivots for rows hung from the content's top. With the pivot at the top, a position
// of -y puts a row's top y units below it. Anchors from TOP_LEFT to TOP_RIGHT stretch the row, so
// size.x is added to the parent's width: -100 gives 980 of 1080.
constexpr Vec2 TOP = {0.5f, 1}, TOP_LEFT = {0, 1}, TOP_RIGHT = {1, 1};

// Builds one designed column; the tests change texts, text size or visibility, run frames and
// compare tops and heights with the design. Measured down from the content's top, the heading
// spans 20 to 80, the caption and the button beside it 100 to 220, the sign-out button 260 to 370
// and the last box 420 to 520, in a content 1000 high. The tests' expected numbers come from
// these.
class VerticalStackTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    DisplayPreferences::Main().Reset();
    content_ = &Box(nullptr, "Content", {0, 0}, {0, 1000}, {0, 1}, {1, 1}, TOP);
    // A heading, a row of a caption and the button beside it, a button with a stretched label,
    // and a plain box last.
    heading_ = &Text(Box(content_->object(), "Heading", {0, -20}, {-100, 60}, TOP_LEFT, TOP_RIGHT, TOP), "Options");
    caption_ = &Text(Box(content_->object(), "Caption", {-150, -100}, {-400, 120}, TOP_LEFT, TOP_RIGHT, TOP), "Camera: allowed");
    beside_ = &Box(content_->object(), "Reset", {-60, -100}, {240, 120}, TOP_RIGHT, TOP_RIGHT, {1, 1});
    button_ = &Box(content_->object(), "SignOut", {0, -260}, {-100, 110}, TOP_LEFT, TOP_RIGHT, TOP);
    button_->object()->AddComponent<Button>();
    Text(Box(button_->object(), "Label", {0, 0}, {-24, -24}, {0, 0}, {1, 1}), "Sign out");
    last_ = &Box(content_->object(), "Last", {0, -420}, {-100, 100}, TOP_LEFT, TOP_RIGHT, TOP);
    stack_ = &content_->object()->AddComponent<VerticalStack>();
    stack_->fitContent = true;
  }
  void TearDown() override {
    // Runs even when a failed assertion ends a test early, so a 200% text size does not carry over
    // into the next test.
    DisplayPreferences::Main().Reset();
    UiTest::TearDown();
  }
  TextLabel& Text(LayoutRect& r, const std::string& text) {
    TextLabel& l = r.object()->AddComponent<TextLabel>();
    l.text = text;
    l.fontSize = 36;
    return l;
  }
  // Offsets of each object's top below the content's top, and its height.
  static float Top(const LayoutRect& r) { return r.ParentRect().top() - r.worldRect().top(); }
  static float Height(const LayoutRect& r) { return r.worldRect().h; }
  // The component's object must have a LayoutRect, since the pointer is dereferenced; objects made
  // by Box do.
  static LayoutRect& RectOf(const Component& c) { return *LayoutRect::Of(*c.object()); }

  LayoutRect* content_ = nullptr;
  TextLabel* heading_ = nullptr;
  TextLabel* caption_ = nullptr;
  LayoutRect* beside_ = nullptr;
  LayoutRect* button_ = nullptr;
  LayoutRect* last_ = nullptr;
  VerticalStack* stack_ = nullptr;
};

TEST_F(VerticalStackTest, AtTheDesignedSizeNothingMoves) {
  // The second frame would show a drift if the stack added to its last result instead of starting
  // from the design.
  Frames(2);
  EXPECT_FLOAT_EQ(Top(RectOf(*heading_)), 20);
  EXPECT_FLOAT_EQ(Top(RectOf(*caption_)), 100);
  EXPECT_FLOAT_EQ(Top(*beside_), 100);
  EXPECT_FLOAT_EQ(Top(*button_), 260);
  EXPECT_FLOAT_EQ(Height(*button_), 110);
  EXPECT_FLOAT_EQ(Top(*last_), 420);
  EXPECT_FLOAT_EQ(Height(*content_), 1000);
}

TEST_F(VerticalStackTest, AGrownTextPushesTheRowsBelowDownAndTheRowMovesTogether) {
  heading_->text = "Options for the camera, the microphone, the text size and the theme";
  Frames(1);
  // 60 is the heading's designed height; what it needs beyond that is how far the rows below must
  // move.
  const float grown = Height(RectOf(*heading_)) - 60;
  ASSERT_GT(grown, 0) << "the long heading wraps and needs more than its designed height";
  EXPECT_FLOAT_EQ(Height(RectOf(*heading_)), heading_->PreferredHeight());
  EXPECT_FLOAT_EQ(Top(RectOf(*caption_)), 100 + grown);
  EXPECT_FLOAT_EQ(Top(*beside_), 100 + grown) << "the button beside the caption stays beside it";
  EXPECT_FLOAT_EQ(Top(*last_), 420 + grown);
  EXPECT_FLOAT_EQ(Height(*content_), 1000 + grown) << "the content grows so it scrolls to the end";

  heading_->text = "Options";  // back: rows return to their design, never above it
  Frames(1);
  EXPECT_FLOAT_EQ(Top(*last_), 420);
  EXPECT_FLOAT_EQ(Height(*content_), 1000);
}

TEST_F(VerticalStackTest, AtDoubleTextSizeEveryTextFitsAndNothingOverlaps) {
  ASSERT_TRUE(DisplayPreferences::Main().SetTextSizePercent(200));
  caption_->text = "Camera: allowed, with a longer explanation of what it is used for";
  Frames(1);
  // The button beside the caption is left out: it shares the caption's row and so does not start
  // below it.
  const LayoutRect* order[] = {&RectOf(*heading_), &RectOf(*caption_), button_, last_};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_GE(Top(*order[i + 1]), Top(*order[i]) + Height(*order[i]))
        << order[i + 1]->object()->name() << " starts below " << order[i]->object()->name();
  }
  EXPECT_GE(Height(RectOf(*caption_)), caption_->PreferredHeight());
  // The button grew to hold its label: the label (button height - 24) fits its text.
  const TextLabel& label = *button_->object()->child(0)->GetComponent<TextLabel>();
  // The label is inset by 12 above and 12 below, 24 in all; 0.01 allows for float rounding.
  EXPECT_GE(Height(*button_) - 24 + 0.01f, label.PreferredHeight());
  EXPECT_GE(Height(*button_), 110);
}

TEST_F(VerticalStackTest, ACardWithItsOwnFittedStackGrowsItsRowAndPushesTheRowsBelow) {
  // A card (a box with a title over a caption, stacked) in the row of the "Reset" button.
  LayoutRect& card = Box(content_->object(), "Card", {0, -100}, {-500, 200}, TOP_LEFT, TOP_RIGHT, TOP);
  TextLabel& title = Text(Box(card.object(), "Title", {0, -20}, {0, 60}, TOP_LEFT, TOP_RIGHT, TOP), "Word Generator");
  TextLabel& caption = Text(Box(card.object(), "Caption", {0, -90}, {0, 60}, TOP_LEFT, TOP_RIGHT, TOP), "Words from beyond");
  card.object()->AddComponent<VerticalStack>().fitContent = true;
  // Hides the caption that shares this row, so that the row's growth at 200% is the card's alone.
  caption_->object()->SetActive(false);
  Frames(1);
  EXPECT_FLOAT_EQ(Height(card), 200);
  // The card's foot is at 100 + 200 = 300, past the button's designed top, yet the button stays at
  // 260: the stack moves rows by growth and does not pull apart what the design lets overlap.
  EXPECT_FLOAT_EQ(Top(*button_), 260);

  ASSERT_TRUE(DisplayPreferences::Main().SetTextSizePercent(200));
  caption.text = "Words from beyond, spoken and shown one at a time";
  // The height the inner stack gives the card is input to the outer one; two frames let both
  // settle, whichever runs first.
  Frames(2);
  const float grown = Height(card) - 200;
  ASSERT_GT(grown, 0) << "the card grows to hold its larger texts";
  EXPECT_GE(Top(RectOf(caption)), Top(RectOf(title)) + title.PreferredHeight()) << "title above caption";
  EXPECT_GE(Height(card), Top(RectOf(caption)) - Top(card) + caption.PreferredHeight()) << "the caption is inside the card";
  const float headingGrowth = Top(card) - 100;  // the heading above grows at 200% too
  EXPECT_FLOAT_EQ(Top(*button_), 260 + headingGrowth + grown) << "the row below moves down by the card's growth";
  EXPECT_FLOAT_EQ(Top(*beside_), Top(card)) << "the row keeps one top";
  const float settled = Height(card);
  Frames(2);
  EXPECT_FLOAT_EQ(Height(card), settled) << "the nested stacks agree from frame to frame";
}

TEST_F(VerticalStackTest, AListStretchedUnderTheRowsKeepsItsFootAndStartsBelowTheirGrowth) {
  // A list's view stretched over the content, its top 500 below the content's top, its foot 20
  // above the content's foot.
  LayoutRect& list = Box(content_->object(), "List", {0, -240}, {0, -520}, {0, 0}, {1, 1}, {0.5f, 0.5f});
  // The content then stays 1000 high, and the list, designed 480 high, loses as much height as its
  // top moves down.
  stack_->fitContent = false;  // a screen, not a scroll view's content
  Frames(1);
  EXPECT_FLOAT_EQ(Top(list), 500);
  const float foot = list.worldRect().y;
  heading_->text = "Options for the camera, the microphone, the text size and the theme";
  Frames(1);
  const float grown = Height(RectOf(*heading_)) - 60;
  ASSERT_GT(grown, 0);
  EXPECT_FLOAT_EQ(Top(list), 500 + grown) << "the list starts below the grown rows";
  EXPECT_FLOAT_EQ(list.worldRect().y, foot) << "the list keeps its foot";
}

TEST_F(VerticalStackTest, AHiddenRowLeavesAHoleUnlessItCollapses) {
  button_->object()->SetActive(false);
  Frames(1);
  EXPECT_FLOAT_EQ(Top(*last_), 420) << "without collapseHidden a hidden row keeps its room";

  stack_->collapseHidden = true;
  Frames(1);
  // The hidden button gives up its 110 and the gap of 50 below it: 420 - 160 = 260 here, and 1000
  // - 160 = 840 for the content. The gap of 40 above it stays.
  EXPECT_FLOAT_EQ(Top(*last_), 260) << "the row below takes the hidden row's place";
  EXPECT_FLOAT_EQ(Height(*content_), 840) << "the content loses the hidden row and its gap";
  ASSERT_TRUE(DisplayPreferences::Main().SetTextSizePercent(200));
  Frames(2);
  // The caption's top moves by the heading's growth alone, so the two growths can be read apart
  // and then added.
  const float headingGrowth = Top(RectOf(*caption_)) - 100;
  const float captionGrowth = Height(RectOf(*caption_)) - 120;
  EXPECT_FLOAT_EQ(Top(*last_), 260 + headingGrowth + captionGrowth) << "growth above still counts";

  ASSERT_TRUE(DisplayPreferences::Main().SetTextSizePercent(100));
  // collapseHidden is still on; with the row active and the texts at 100%, one frame must restore
  // the design.
  button_->object()->SetActive(true);
  Frames(1);
  EXPECT_FLOAT_EQ(Top(*button_), 260);
  EXPECT_FLOAT_EQ(Top(*last_), 420) << "shown again, the row is back in its place";
  EXPECT_FLOAT_EQ(Height(*content_), 1000);
}

}  // namespace
}  // namespace gh::test
