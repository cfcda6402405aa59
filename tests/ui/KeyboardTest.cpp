// Keyboard navigation through UiInput: focus order, pressing, forms, Escape and lists.
#include <string>
#include <vector>

#include "platform/device/Keyboard.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/UiInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

class KeyboardTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    input_ = std::make_unique<UiInput>(rt());
    rt().AddFrameHooks(input_.get());
    back_ = &Box(nullptr, "Back", {0, 0}, {0, 0}, {0, 0}, {1, 1});
    Picture(*back_);
  }
  void TearDown() override {
    input_.reset();
    UiTest::TearDown();
  }
  // A button with a picture at `position` (from the canvas centre) that counts its clicks.
  Button& MakeButton(SceneObject* parent, const std::string& name, Vec2 position,
                     Vec2 size = {200, 100}) {
    LayoutRect& r = Box(parent, name, position, size);
    Picture(r);
    Button& b = r.object()->AddComponent<Button>();
    b.onClick.AddListener([this, name] { clicked_.push_back(name); });
    return b;
  }
  TextInput& MakeField(const std::string& name, Vec2 position) {
    LayoutRect& r = Box(back_->object(), name, position, {600, 100});
    return r.object()->AddComponent<TextInput>();
  }
  void Press(Key key, bool shift = false) {
    input_->KeyDown(key, shift);
    Frames(1);
    input_->KeyUp(key);
  }
  std::string Focus() const {
    Component* c = input_->focusedControl();
    return c ? c->object()->name() : "";
  }
  // The names the focus visits on `count` presses of `key`.
  std::vector<std::string> Walk(Key key, int count, bool shift = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) {
      Press(key, shift);
      seen.push_back(Focus());
    }
    return seen;
  }

  std::unique_ptr<UiInput> input_;
  LayoutRect* back_ = nullptr;
  std::vector<std::string> clicked_;
};

TEST_F(KeyboardTest, TabWalksTheReachableControlsInReadingOrder) {
  // Made out of order: a row of two (the right one a little lower, still the same row), one
  // below, one not interactable, one covered by a panel over it, one inactive.
  MakeButton(back_->object(), "Below", {0, -300});
  MakeButton(back_->object(), "RowRight", {300, 420});
  MakeButton(back_->object(), "RowLeft", {-300, 400});
  MakeButton(back_->object(), "Off", {0, -500}).SetInteractable(false);
  MakeButton(back_->object(), "Covered", {0, 0});
  Picture(Box(back_->object(), "Cover", {0, 0}, {300, 150}));
  MakeButton(back_->object(), "Gone", {0, 700}).object()->SetActive(false);
  Frames(1);

  EXPECT_EQ(Walk(Key::Tab, 4), (std::vector<std::string>{"RowLeft", "RowRight", "Below", "RowLeft"}));
  EXPECT_EQ(Walk(Key::Tab, 2, true), (std::vector<std::string>{"Below", "RowRight"}));
  EXPECT_TRUE(input_->focusVisible());
  // Left and Right step the same way, and nothing was pressed on the way.
  EXPECT_EQ(Walk(Key::Left, 1), std::vector<std::string>{"RowLeft"});
  EXPECT_TRUE(clicked_.empty());

  // A tap elsewhere drops the focus; the next Tab starts from the first control again.
  input_->PointerDown({10, 10});
  input_->PointerUp({10, 10});
  Frames(1);
  EXPECT_EQ(Focus(), "");
  EXPECT_EQ(Walk(Key::Tab, 1), std::vector<std::string>{"RowLeft"});
}

TEST_F(KeyboardTest, RowsReadFromTheRightOnAScreenLaidOutRightToLeft) {
  // Two rows of three, the middle one of the top row a little lower; on a right-to-left screen
  // each row reads from its right edge, the rows still from the top down.
  struct Case {
    bool rightToLeft;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {false, {"TopLeft", "TopMiddle", "TopRight", "BottomLeft", "BottomRight"}},
      {true, {"TopRight", "TopMiddle", "TopLeft", "BottomRight", "BottomLeft"}},
  };
  MakeButton(back_->object(), "BottomLeft", {-300, -200});
  MakeButton(back_->object(), "TopMiddle", {0, 180});
  MakeButton(back_->object(), "TopRight", {300, 200});
  MakeButton(back_->object(), "BottomRight", {300, -200});
  MakeButton(back_->object(), "TopLeft", {-300, 200});
  Canvas& canvas = back_->object()->AddComponent<Canvas>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rightToLeft ? "right to left" : "left to right");
    canvas.rightToLeft = c.rightToLeft;
    input_->PointerDown({1, 1});  // drops the focus, so the walk starts at the first control
    input_->PointerUp({1, 1});
    Frames(1);
    EXPECT_EQ(Walk(Key::Tab, 5), c.order);
    std::vector<std::string> back(c.order.rbegin() + 1, c.order.rend());
    back.push_back(c.order.back());
    EXPECT_EQ(Walk(Key::Tab, 5, true), back);
  }
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButtonAndLettersStillReachBehaviours) {
  MakeButton(back_->object(), "Go", {0, 0});
  Frames(1);
  Press(Key::Enter);  // nothing focused: nothing pressed
  EXPECT_TRUE(clicked_.empty());
  Press(Key::Tab);
  Press(Key::Enter);
  Press(Key::Space);
  EXPECT_EQ(clicked_, (std::vector<std::string>{"Go", "Go"}));
  input_->KeyDown(Key::Q);
  Frames(1);
  EXPECT_TRUE(Runtime::Get().services().Get<Keyboard>().WentDown(Key::Q));
  EXPECT_EQ(clicked_.size(), 2u);
  // A dialog opened over the focused button: Enter no longer reaches it.
  Picture(Box(back_->object(), "Dialog", {0, 0}, {900, 900}));
  Press(Key::Enter);
  EXPECT_EQ(clicked_.size(), 2u);
}

TEST_F(KeyboardTest, EnterInAFormsFieldsMovesOnAndTheLastFieldSubmits) {
  TextInput& email = MakeField("Email", {0, 400});
  TextInput& password = MakeField("Password", {0, 250});
  Button& submit = MakeButton(back_->object(), "Submit", {0, 100});
  password.submitButton = &submit;
  int submitted = 0;
  password.onSubmit.AddListener([&] { ++submitted; });
  Frames(1);

  Press(Key::Tab);
  EXPECT_TRUE(email.focused());
  input_->Text("ann@example.com");
  Press(Key::Enter);  // no submit button named: on to the next field
  EXPECT_TRUE(password.focused());
  input_->Text("secret");
  Press(Key::Enter);
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(clicked_, std::vector<std::string>{"Submit"});
  EXPECT_EQ(Focus(), "Submit");
  EXPECT_EQ(email.text(), "ann@example.com");
  EXPECT_EQ(password.text(), "secret");
  // Shift+Tab from the button goes back into the field, where Tab is not typed.
  Press(Key::Tab, true);
  Press(Key::Tab);
  EXPECT_EQ(Focus(), "Submit");
  EXPECT_EQ(password.text(), "secret");
}

TEST_F(KeyboardTest, EscapeLeavesAFieldThenPressesTheTopmostCancelButton) {
  MakeButton(back_->object(), "Back", {-300, 800}).cancel = true;
  TextInput& field = MakeField("Field", {0, -600});
  LayoutRect& card = Box(back_->object(), "Card", {0, 0}, {800, 800});
  Picture(card);
  MakeButton(card.object(), "Dismiss", {0, -300}).cancel = true;
  MakeButton(card.object(), "Other", {0, 0});
  Frames(1);
  input_->Focus(&field);
  Press(Key::Escape);
  EXPECT_FALSE(field.focused());
  EXPECT_TRUE(clicked_.empty());
  Press(Key::Escape);
  EXPECT_EQ(clicked_, std::vector<std::string>{"Dismiss"});
  card.object()->SetActive(false);
  Frames(1);
  Press(Key::Escape);
  EXPECT_EQ(clicked_, (std::vector<std::string>{"Dismiss", "Back"}));
}

TEST_F(KeyboardTest, ArrowsMoveThroughAListScrollingItIntoViewAndScrollAtItsEnds) {
  // A 400-high viewport showing a list of eight 100-high rows.
  LayoutRect& viewport = Box(back_->object(), "View", {0, 0}, {600, 400});
  Picture(viewport);
  viewport.object()->AddComponent<ClippingMask>();
  LayoutRect& content = Box(viewport.object(), "Content", {0, 0}, {0, 800}, {0, 1}, {1, 1}, {0.5f, 1});
  ScrollView& view = viewport.object()->AddComponent<ScrollView>();
  view.content = &content;
  view.inertia = false;
  for (int i = 0; i < 8; ++i) {
    LayoutRect& row = Box(content.object(), "Row" + std::to_string(i), {0, -50.0f - 100.0f * i},
                          {500, 90}, {0.5f, 1}, {0.5f, 1});
    Picture(row);
    row.object()->AddComponent<Button>();
  }
  MakeButton(back_->object(), "After", {0, -600});
  Frames(1);

  Press(Key::Tab);
  EXPECT_EQ(Focus(), "Row0");
  EXPECT_EQ(Walk(Key::Down, 5), (std::vector<std::string>{"Row1", "Row2", "Row3", "Row4", "Row5"}));
  // Row5 (505 to 595 below the content's top) is just in view: the content moved up by 195.
  EXPECT_NEAR(view.offset(), 195, 0.5f);
  Walk(Key::Down, 2);
  EXPECT_EQ(Focus(), "Row7");
  EXPECT_NEAR(view.offset(), 395, 0.5f);
  // At the list's end Down scrolls (here: against the end) and keeps the focus in the list.
  Press(Key::Down);
  EXPECT_EQ(Focus(), "Row7");
  // Tab leaves the list; Up walks back and brings the first row into view again.
  EXPECT_EQ(Walk(Key::Tab, 1), std::vector<std::string>{"After"});
  Press(Key::Tab, true);
  Walk(Key::Up, 7);
  EXPECT_EQ(Focus(), "Row0");
  EXPECT_NEAR(view.offset(), 5, 0.5f);
}

TEST_F(KeyboardTest, AScrollViewWithNoControlsIsFocusedAndScrolledByTheArrows) {
  LayoutRect& viewport = Box(back_->object(), "Story", {0, 0}, {600, 400});
  Picture(viewport);
  viewport.object()->AddComponent<ClippingMask>();
  LayoutRect& content = Box(viewport.object(), "Text", {0, 0}, {0, 1400}, {0, 1}, {1, 1}, {0.5f, 1});
  ScrollView& view = viewport.object()->AddComponent<ScrollView>();
  view.content = &content;
  view.inertia = false;
  Frames(1);
  Press(Key::Tab);
  EXPECT_EQ(Focus(), "Story");
  Press(Key::Down);
  Press(Key::Down);
  Frames(30);
  EXPECT_NEAR(view.offset(), 2 * view.scrollSensitivity, 1);
}

}  // namespace
}  // namespace gh::test
