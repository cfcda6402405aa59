// Hit testing and pointer routing through UiInput, as the window's events or the driver feed it.
#include "platform/ui/UiInput.h"

#include <functional>

#include "platform/core/Runtime.h"
#include "platform/device/Keyboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/TextInput.h"
#include "tests/ui/UiFixture.h"

namespace gh::test {
namespace {

// Canvas units are window pixels here (1080 x 1920 window); pixels count y from the top.
Vec2 Pixel(Vec2 canvas) { return {canvas.x, 1920 - canvas.y}; }

// Feeds pointer, key and text events to a UiInput and checks which element they reach and what
// they change there. SetUp builds a small tree of overlapping boxes on the canvas of UiTest; text
// tests add a field of their own. Events are given in window pixels, converted from canvas units
// by Pixel, and a frame is run before their effect is checked. The hit test and the direct calls
// on TextInput are answered at once, without a frame.
class InputTest : public UiTest {
 public:  // the cases' lambdas reach the scene's parts
  void SetUp() override {
    UiTest::SetUp();
    // Needs the runtime that UiTest::SetUp has just made, and is hooked into its frames so that
    // the events fed in are handled there.
    input_ = std::make_unique<UiInput>(rt());
    rt().AddFrameHooks(input_.get());
    // Back fills the canvas; Panel (with a button) sits in the middle; Over covers Panel's
    // right half.
    back_ = &Box(nullptr, "Back", {0, 0}, {0, 0}, {0, 0}, {1, 1});
    Picture(*back_);
    // Centred on the canvas at (540, 960), Panel spans x 340 to 740 and y 860 to 1060. Label then
    // covers x 390 to 490 and Over x 640 to 740.
    panel_ = &Box(back_->object(), "Panel", {0, 0}, {400, 200});
    Picture(*panel_);
    button_ = &panel_->object()->AddComponent<Button>();
    button_->onClick.AddListener([this] { ++clicks_; });
    label_ = &Box(panel_->object(), "Label", {-100, 0}, {100, 50});
    Picture(*label_);
    over_ = &Box(back_->object(), "Over", {150, 0}, {100, 200});
    Picture(*over_);
  }
  void TearDown() override {
    // input_ was built on the fixture's runtime, so it goes before the base class tears down.
    input_.reset();
    UiTest::TearDown();
  }
  std::string HitAt(Vec2 canvas) {
    Graphic* g = input_->HitTest(Pixel(canvas));
    // An empty name stands for no hit at all.
    return g ? g->object()->name() : "";
  }
  void Tap(Vec2 canvas) {
    input_->PointerDown(Pixel(canvas));
    // Press and release are handled in separate frames, as with a real tap.
    Frames(1);
    input_->PointerUp(Pixel(canvas));
    Frames(1);
  }

  std::unique_ptr<UiInput> input_;
  LayoutRect* back_ = nullptr;
  LayoutRect* panel_ = nullptr;
  LayoutRect* label_ = nullptr;
  LayoutRect* over_ = nullptr;
  Button* button_ = nullptr;
  int clicks_ = 0;
};

TEST_F(InputTest, HitTestFindsTheTopmostShownElement) {
  // The centres of Label and Over. Both lie inside Panel, so taking the top element away reveals
  // what is beneath it.
  const Vec2 labelSpot{440, 960}, overSpot{690, 960};
  struct Case {
    const char* what;
    std::function<void(InputTest&)> change;
    Vec2 at;
    const char* expected;
  };
  const Case cases[] = {
      {"later siblings are on top", [](InputTest&) {}, overSpot, "Over"},
      {"a child is above its parent", [](InputTest&) {}, labelSpot, "Label"},
      {"outside everything but the back", [](InputTest&) {}, {20, 20}, "Back"},
      {"an inactive object is passed through",
       [](InputTest& t) { t.over_->object()->SetActive(false); }, overSpot, "Panel"},
      {"a hidden image is passed through",
       [](InputTest& t) { t.over_->object()->GetComponent<Image>()->SetEnabled(false); }, overSpot,
       "Panel"},
      {"an image not taking input is passed through",
       [](InputTest& t) { t.over_->object()->GetComponent<Image>()->takesInput = false; }, overSpot,
       "Panel"},
      {"an opacity group at 0 takes no input",
       [](InputTest& t) { t.panel_->object()->AddComponent<OpacityGroup>().alpha = 0; }, labelSpot,
       "Back"},
      {"a mask clips its children's input",
       [](InputTest& t) {
         // Label's centre moves to x = 290, left of Panel's edge at x = 340. Only the mask keeps
         // the point from hitting Label, and the hit falls through to Back.
         t.panel_->object()->AddComponent<ClippingMask>();
         t.label_->position = {-250, 0};  // half outside the panel
       },
       {290, 960}, "Back"},
      {"a disabled mask clips nothing",
       [](InputTest& t) {
         t.panel_->object()->AddComponent<ClippingMask>().SetEnabled(false);
         t.label_->position = {-250, 0};
       },
       {290, 960}, "Label"},
  };
  for (const Case& c : cases) {
    // Each case changes the scene, so it is rebuilt before the next. TearDown comes first because
    // the test framework has already run SetUp, and the last SetUp is undone by the framework's
    // own TearDown.
    TearDown();
    SetUp();
    c.change(*this);
    EXPECT_EQ(HitAt(c.at), c.expected) << c.what;
  }
}

TEST_F(InputTest, OpacityMultipliesDownTheTree) {
  panel_->object()->AddComponent<OpacityGroup>().alpha = 0.5f;
  label_->object()->AddComponent<OpacityGroup>().alpha = 0.5f;
  // 0.5 of Label's own group times 0.5 of Panel's. Over is Panel's sibling, so Panel's group
  // doesn't touch it and it stays at 1.
  EXPECT_FLOAT_EQ(OpacityGroup::CombinedAlpha(*label_->object()), 0.25f);
  EXPECT_FLOAT_EQ(OpacityGroup::CombinedAlpha(*over_->object()), 1.0f);
  // A disabled group counts as 1, which leaves Panel's 0.5.
  label_->object()->GetComponent<OpacityGroup>()->SetEnabled(false);
  EXPECT_FLOAT_EQ(OpacityGroup::CombinedAlpha(*label_->object()), 0.5f);
}

TEST_F(InputTest, ButtonClicksOnReleaseInsideOnly) {
  Tap({440, 960});  // on the label, inside the button
  EXPECT_EQ(clicks_, 1);

  // Pressed on the button, released outside it: no click, and the pressed look goes away.
  input_->PointerDown(Pixel({440, 960}));
  Frames(1);
  EXPECT_TRUE(button_->pressed());
  // The tint is on Panel's image, the button's own object, although the press landed on the child
  // Label.
  EXPECT_EQ(panel_->object()->GetComponent<Image>()->stateTint, button_->pressedTint);
  input_->PointerUp(Pixel({20, 20}));
  Frames(1);
  EXPECT_EQ(clicks_, 1);
  EXPECT_FALSE(button_->pressed());

  // Covered part: the press lands on Over, not on the button.
  Tap({690, 960});
  EXPECT_EQ(clicks_, 1);

  button_->SetInteractable(false);
  Tap({440, 960});
  EXPECT_EQ(clicks_, 1);
  // The frames run by Tap have let the button apply its disabled look.
  EXPECT_EQ(panel_->object()->GetComponent<Image>()->stateTint, button_->disabledTint);
}

TEST_F(InputTest, KeysWentDownOnlyInTheirFrame) {
  input_->KeyDown(Key::Q);
  Frames(1);
  EXPECT_TRUE(Runtime::Get().services().Get<Keyboard>().WentDown(Key::Q));
  // Going down is reported for one frame only, while the key stays held until KeyUp.
  Frames(1);
  EXPECT_FALSE(Runtime::Get().services().Get<Keyboard>().WentDown(Key::Q));
  EXPECT_TRUE(Runtime::Get().services().Get<Keyboard>().IsHeld(Key::Q));
  input_->KeyUp(Key::Q);
  Frames(1);
  EXPECT_FALSE(Runtime::Get().services().Get<Keyboard>().IsHeld(Key::Q));
}

TEST_F(InputTest, TextGoesToTheFocusedInput) {
  LayoutRect& field = Box(back_->object(), "Field", {0, 500}, {600, 100});
  Picture(field);
  TextInput& text = field.object()->AddComponent<TextInput>();
  int changes = 0;
  text.onValueChanged.AddListener([&] { ++changes; });

  input_->Text("lost");  // nothing focused yet
  Frames(1);
  EXPECT_EQ(text.text(), "");

  // The field's centre: 500 above the canvas centre at (540, 960).
  Tap({540, 1460});
  EXPECT_TRUE(text.focused());
  input_->Text("héllo wörld");
  input_->KeyDown(Key::Backspace);
  // All these events are handled in order within one frame. Backspace leaves "héllo wörl", the
  // extended Left selects the last "l", and "L" replaces it.
  input_->KeyDown(Key::Left, true);  // select the "l" before the caret
  input_->Text("L");
  Frames(1);
  EXPECT_EQ(text.text(), "héllo wörL");
  // Typing, Backspace and the replacement count as changes; moving the caret doesn't.
  EXPECT_EQ(changes, 3);

  // The third argument makes this select the whole text, so what is typed next replaces it.
  input_->KeyDown(Key::A, false, true);
  input_->Text("new\nline");  // a single-line field turns breaks into spaces
  Frames(1);
  EXPECT_EQ(text.text(), "new line");

  input_->KeyDown(Key::Enter);
  Frames(1);
  EXPECT_FALSE(text.focused());
  // 0xC3 is the first byte of a two-byte character. Insert reports failure and leaves the text as
  // it was.
  EXPECT_FALSE(text.Insert("\xC3"));  // a cut UTF-8 sequence is refused
  EXPECT_EQ(text.text(), "new line");
}

TEST_F(InputTest, CharacterLimitCountsCharacters) {
  LayoutRect& field = Box(back_->object(), "Field", {0, 500}, {600, 100});
  TextInput& text = field.object()->AddComponent<TextInput>();
  text.characterLimit = 3;
  // Four characters of two bytes each: the limit of 3 keeps six bytes, not three. Insert still
  // returns true when it cuts the text short.
  EXPECT_TRUE(text.Insert("äöüß"));
  EXPECT_EQ(text.text(), "äöü");
}

TEST_F(InputTest, MaskedInputsShowBulletsAndKeepTheText) {
  LayoutRect& field = Box(back_->object(), "Field", {0, 500}, {600, 100});
  Picture(field);
  TextInput& secret = field.object()->AddComponent<TextInput>();
  secret.masked = true;
  ASSERT_TRUE(secret.SetText("pä55"));
  EXPECT_EQ(secret.text(), "pä55");
  EXPECT_EQ(*secret.ShownText(), "\u2022\u2022\u2022\u2022");
  // Caret offsets count bytes of the real text, while ShownOffset gives bytes of the bullets. The
  // caret stands at the end after SetText, at byte 5 of "pä55", which maps to 12: four bullets of
  // three bytes.
  EXPECT_EQ(secret.ShownOffset(secret.caret()), secret.ShownText()->size());
  // Byte 3 lies after one byte of "p" and two of "ä", so two characters come before it.
  EXPECT_EQ(secret.ShownOffset(3), 2 * std::string("\u2022").size()) << "after p and ä";
  Tap({540, 1460});
  // Home moves the caret to the start, so the "x" goes in front; editing works on the real text,
  // not on the bullets.
  input_->KeyDown(Key::Home);
  input_->Text("x");
  Frames(1);
  EXPECT_EQ(secret.text(), "xpä55");
  EXPECT_EQ(secret.ShownText()->size(), 5 * std::string("\u2022").size());
}

}  // namespace
}  // namespace gh::test
