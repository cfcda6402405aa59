// Drawing headless: a small scene checked at a few pixels, screenshots, orientation, and the
// driver's UI commands against the drawn scene.
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "main/Driver.h"
#include "main/DriverUiCommands.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"
#include "platform/render/Display.h"
#include "platform/ui/Button.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiInput.h"
#include "tests/render/DrawnUiFixture.h"

namespace gh::test {
namespace {

// Drawn at 450 x 800 pixels: 5/12 of a pixel per canvas unit.
constexpr const char* SCENE = R"({
  "objects": [
    {"name": "Screen", "components": [{"type": "Canvas"}], "children": [
      {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
       "components": [{"type": "Image", "fields": {"color": "#102030"}}]},
      {"name": "Red", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                               "position": [0, 0], "size": [540, 480]},
       "components": [{"type": "Image", "fields": {"color": "#FF0000"}}]},
      {"name": "Half", "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1],
                                "position": [0, 0], "size": [540, 480]},
       "components": [{"type": "Image", "fields": {"color": "#FFFFFF"}},
                      {"type": "OpacityGroup", "fields": {"alpha": 0.5}}]},
      {"name": "Gone", "active": false, "rect": {"size": [2000, 4000]},
       "components": [{"type": "Image", "fields": {"color": "#00FF00"}}]},
      {"name": "Hidden", "rect": {"size": [2000, 4000]},
       "components": [{"type": "Image", "enabled": false, "fields": {"color": "#00FF00"}}]},
      {"name": "Mask", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                "position": [0, 0], "size": [540, 480]},
       "components": [{"type": "ClippingMask"}],
       "children": [
         {"name": "Big", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                  "position": [0, 0], "size": [1080, 960]},
          "components": [{"type": "Image", "fields": {"color": "#0000FF"}}]}]},
      {"name": "Go", "rect": {"position": [0, 0], "size": [400, 200]},
       "components": [{"type": "Image", "fields": {"color": "#3D7BFF"}},
                      {"type": "Button", "fields": {"onClick": [
                        {"target": "Screen/Caption", "call": "TextLabel.SetText", "args": ["went"]}]}}],
       "children": [{"name": "Label", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
                     "components": [{"type": "TextLabel", "fields": {"text": "Go", "alignment": "Center"}}]}]},
      {"name": "Hold", "rect": {"position": [0, -300], "size": [400, 200]},
       "components": [{"type": "Image"}, {"type": "Button"}]},
      {"name": "Lid", "rect": {"position": [0, -300], "size": [500, 250]},
       "components": [{"type": "Image", "fields": {"color": "#444444"}}]},
      {"name": "Caption", "rect": {"position": [0, 300], "size": [800, 100]},
       "components": [{"type": "TextLabel", "fields": {"text": "<b>Bold</b> caption"}}]}
    ]}
  ]
})";

// Probes go through PNG files: the display saves a screenshot, SDL_image reads it back, and the
// test looks at the decoded pixels. At 5/12 of a pixel per unit, the 540 x 480 boxes in the
// corners are 225 x 200 pixels, which is where the probed coordinates come from.
class RenderTest : public DrawnUiTest {
 protected:
  void SetUp() override {
    DrawnUiTest::SetUp();
    // The name given here becomes the first part of each object's path, as in R/Screen/Go.
    Load(SCENE, "R");
  }
  // The colour at a pixel of a fresh screenshot, as 0xRRGGBB.
  uint32_t PixelAt(int x, int y) {
    const auto file = dir_ / "probe.png";
    EXPECT_TRUE(display_->SaveScreenshot(file).ok());
    SDL_Surface* raw = IMG_Load(file.c_str());
    EXPECT_NE(raw, nullptr);
    if (!raw) return 0;
    // The loaded PNG may have another pixel layout. Converting to ARGB8888 makes each pixel one
    // 32-bit value, 0xAARRGGBB, which the indexing and masking below rely on.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    // The pitch is a row's length in bytes and may include padding, so the step from row to row is
    // pitch / 4 pixels, not the width. The mask drops the alpha.
    const uint32_t p = static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF;
    SDL_FreeSurface(s);
    return p;
  }
  // The summed red of the pixels in rows [top, bottom) of a fresh screenshot.
  uint64_t InkInRows(int top, int bottom) {
    const auto file = dir_ / "ink.png";
    EXPECT_TRUE(display_->SaveScreenshot(file).ok());
    SDL_Surface* raw = IMG_Load(file.c_str());
    if (!raw) return 0;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    uint64_t ink = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < s->w; ++x) {
        // Red alone serves as the measure of ink: white text adds up to 255 a pixel, while the
        // background #102030 adds 16.
        ink += (static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] >> 16) & 0xFF;
      }
    }
    SDL_FreeSurface(s);
    return ink;
  }
};

TEST_F(RenderTest, DrawsTheTreeInOrderWithOpacityAndMasks) {
  ASSERT_EQ(display_->width(), 450);
  ASSERT_EQ(display_->height(), 800);
  EXPECT_EQ(PixelAt(10, 10), 0xFF0000u);                 // top-left quarter, red
  const uint32_t half = PixelAt(440, 10);                // white at half opacity over the back
  // The probe has no alpha left, so a shift by 16 gives the red alone. It should be (255 + 16) / 2
  // = 135, with 2 either way for the blend's rounding.
  EXPECT_NEAR(static_cast<int>(half >> 16), (0xFF + 0x10) / 2, 2);
  EXPECT_EQ(PixelAt(10, 790), 0x0000FFu);                // inside the mask
  // Big is 450 x 400 pixels from the bottom-left corner, so it would reach x = 300, but the mask
  // ends at x = 225.
  EXPECT_EQ(PixelAt(300, 790), 0x102030u);               // Big is clipped away here
  EXPECT_EQ(PixelAt(300, 260), 0x102030u);               // neither Gone nor Hidden draws
}

TEST_F(RenderTest, SameSceneSamePixelsAndNoTextRedrawnWhileStill) {
  // Lets the labels be rasterized before the count is taken, since the first drawing has to make
  // their pictures.
  Frames(2);
  const uint64_t made = display_->textRasterizations();
  // Without this, a counter that never moved would pass the comparison below.
  EXPECT_GT(made, 0u);
  Frames(10);
  EXPECT_EQ(display_->textRasterizations(), made);
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(display_->SaveScreenshot(dir_ / "a.png").ok());
  Frames(3);
  ASSERT_TRUE(display_->SaveScreenshot(dir_ / "b.png").ok());
  // Compares the whole files byte for byte, so even one differing pixel after the three frames in
  // between fails.
  EXPECT_EQ(read(dir_ / "a.png"), read(dir_ / "b.png"));
}

TEST_F(RenderTest, DriverTapsThroughHitTestingAndRefusesWithReasons) {
  // The text "Go" belongs to the child Label, yet the answer names the Button's object above it: a
  // target given by text leads to the control that carries it.
  EXPECT_EQ(Ask(R"({"cmd":"tap","target":{"text":"Go"}})"), R"({"ok":true,"target":"R/Screen/Go"})");
  auto* caption = rt().scenes().FindObject("R/Screen/Caption")->GetComponent<TextLabel>();
  // The button's onClick sets this text, so the tap went all the way to the listener and was not
  // merely reported as done.
  EXPECT_EQ(caption->text, "went");

  // Hold and Lid share a centre, but Lid is larger (500 x 250 against 400 x 200) and comes later
  // among the siblings, so it is drawn over all of Hold.
  const std::string covered = Ask(R"({"cmd":"tap","target":"R/Screen/Hold"})");
  EXPECT_NE(covered.find(R"("ok":false)"), std::string::npos);
  EXPECT_NE(covered.find("covered by R/Screen/Lid"), std::string::npos) << covered;

  EXPECT_NE(Ask(R"({"cmd":"tap","target":"R/Screen/Gone"})").find("inactive"), std::string::npos);
  EXPECT_NE(Ask(R"({"cmd":"tap","target":"R/Screen/Hidden"})").find("hidden"), std::string::npos);
  // A quarter of Big still shows inside the mask, yet a tap on it is refused: being partly visible
  // is not enough here.
  EXPECT_NE(Ask(R"({"cmd":"tap","target":"R/Screen/Mask/Big"})").find("clipped away"),
            std::string::npos);
  // Half has an enabled Image, so its opacity is the only thing that can hide it, and the reason
  // given must say so.
  rt().scenes().FindObject("R/Screen/Half")->GetComponent<OpacityGroup>()->alpha = 0;
  EXPECT_NE(Ask(R"({"cmd":"tap","target":"R/Screen/Half"})").find("hidden (opacity 0)"),
            std::string::npos);
  // Comes after the successful tap at the top, which needs the same button still interactable.
  rt().scenes().FindObject("R/Screen/Go")->GetComponent<Button>()->SetInteractable(false);
  EXPECT_NE(Ask(R"({"cmd":"tap","target":{"text":"Go"}})").find("not interactable"),
            std::string::npos);
}

// At 5/12 of a pixel per unit a size of 42 units is drawn at 18 pixels, a little wider than
// its layout at 17.5: every alignment still shows the whole text, none of it cut at the edge.
TEST_F(RenderTest, AlignedTextDrawnWiderThanItsLayoutIsNotCut) {
  auto* caption = rt().scenes().FindObject("R/Screen/Caption")->GetComponent<TextLabel>();
  caption->SetText("I already have an account");
  caption->fontSize = 42;
  caption->bold = true;
  // White gives the strongest red against the dark background, so a cut letter shows clearly in
  // the sum.
  caption->color = {1, 1, 1, 1};
  std::vector<uint64_t> inks;
  for (TextAlignment alignment :
       {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right}) {
    caption->alignment = alignment;
    Frames(1);
    // The caption's centre is 300 units above the middle, at row 400 - 125 = 275, and its box is
    // about 42 pixels high. Rows 250 to 300 hold all of it and none of the other boxes but the
    // plain background, which adds the same to each sum.
    inks.push_back(InkInRows(250, 300));
  }
  for (uint64_t ink : inks) {
    // Shifting the text changes only how its edges fall on the pixels, so half a percent is
    // allowed; losing part of a letter would cost more.
    EXPECT_NEAR(static_cast<double>(ink), static_cast<double>(inks[0]), inks[0] * 0.005);
  }
}

TEST_F(RenderTest, OrientationTurnsTheWindowAndKeepsTheCanvasUpright) {
  Runtime::Get().services().Get<ScreenOrientation>().Set(Orientation::LandscapeLeft);
  // The new orientation is checked only after a frame has run, as the display takes it up there.
  Frames(1);
  EXPECT_EQ(display_->width(), 800);
  EXPECT_EQ(display_->height(), 450);
  // Red is anchored to the canvas's top-left corner, so it must be found there again in the wider
  // window.
  EXPECT_EQ(PixelAt(10, 10), 0xFF0000u);  // still the top-left corner
  Runtime::Get().services().Get<ScreenOrientation>().Set(Orientation::Portrait);
  Frames(1);
  EXPECT_EQ(display_->width(), 450);
  EXPECT_EQ(display_->height(), 800);
}

TEST_F(RenderTest, ScreenshotsAreOnlyPngFiles) {
  // The ending is checked before anything else the test looks at, and the refusal says what is
  // wrong with the name.
  EXPECT_NE(Ask(R"({"cmd":"screenshot","file":"/tmp/notes.txt"})").find("must end in .png"),
            std::string::npos);
  // With no file named, the command still succeeds.
  const std::string answer = Ask(R"({"cmd":"screenshot"})");
  EXPECT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
}

}  // namespace
}  // namespace gh::test

namespace gh::test {
namespace {

// A frame that shows what the last one showed is not drawn; every kind of change is, once.
TEST_F(RenderTest, DrawsAFrameOnlyWhenWhatItShowsChanged) {
  // The first frames after loading do draw; the count is taken once the screen has settled.
  Frames(2);
  const uint64_t still = display_->framesDrawn();
  Frames(20);
  EXPECT_EQ(display_->framesDrawn(), still) << "an unchanging screen is drawn again";
  EXPECT_FALSE(display_->drewLastFrame());

  SceneManager& scenes = rt().scenes();
  // Both helpers look the object up by path at the moment a change is applied, so no component
  // pointer is kept from one change to the next.
  auto label = [&] { return scenes.FindObject("R/Screen/Caption")->GetComponent<TextLabel>(); };
  auto image = [&](const char* path) { return scenes.FindObject(path)->GetComponent<Image>(); };
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The changes pile up on one scene in this order, and some lean on earlier ones. Gone starts
  // inactive, so disabling its Image changes the screen only because the entry before it has shown
  // the object. It must also be hidden again by the end, as it would cover the corner probed last.
  const Change changes[] = {
      {"a label's text", [&] { label()->SetText("new words"); }},
      {"a label's size", [&] { label()->fontSize = 50; }},
      {"a colour", [&] { image("R/Screen/Red")->color = {0, 1, 0, 1}; }},
      {"a button's pressed tint", [&] {
         // The point 540, 960 is the middle of the 1080 x 1920 canvas, where Go is centred. No
         // release follows, so the button is held while the later changes are applied.
         input_->PointerDown(UiInput::PixelOf(*scenes.FindObject("R/Screen/Go"), {540, 960}));
       }},
      {"an opacity", [&] {
         scenes.FindObject("R/Screen/Half")->GetComponent<OpacityGroup>()->alpha = 0.25f;
       }},
      {"a move", [&] { LayoutRect::Of(*scenes.FindObject("R/Screen/Lid"))->position = {5, -300}; }},
      {"an object shown", [&] { scenes.FindObject("R/Screen/Gone")->SetActive(true); }},
      {"a graphic hidden", [&] { image("R/Screen/Gone")->SetEnabled(false); }},
      {"a turn", [&] { LayoutRect::Of(*scenes.FindObject("R/Screen/Lid"))->SetRotation(10); }},
      {"a new object", [&] { Picture(Box(scenes.FindObject("R/Screen"), "New", {0, 0}, {10, 10})); }},
  };
  for (const Change& change : changes) {
    // Taken anew for each change, so a frame too many in one pass does not upset the next.
    const uint64_t before = display_->framesDrawn();
    change.apply();
    Frames(1);
    // Exactly one more: a missed change leaves the count as it was.
    EXPECT_EQ(display_->framesDrawn(), before + 1) << change.what << " was not drawn";
    Frames(5);
    // Five further frames must add nothing, which catches a change that keeps marking the screen
    // as different after it has been drawn.
    EXPECT_EQ(display_->framesDrawn(), before + 1) << "after " << change.what;
  }
  // What the skipped frames left is what a fresh drawing shows.
  EXPECT_EQ(PixelAt(10, 10), 0x00FF00u);
}

// A focused field's caret blinks: the screen changes by itself every half second, and says when.
TEST_F(RenderTest, AFocusedFieldsCaretBlinkIsDrawnOnTime) {
  LayoutRect& box = Box(rt().scenes().FindObject("R/Screen"), "Field", {0, -600}, {600, 120});
  auto& field = box.object()->AddComponent<TextInput>();
  input_->Focus(&field);
  // Draws the new field with its focus, so that the count below starts from a settled screen and
  // only the caret can add to it.
  Frames(1);
  const uint64_t start = display_->framesDrawn();
  // Above zero means no change is due right now, and at most 0.5 means the next blink is announced
  // no later than it comes.
  EXPECT_GT(display_->secondsUntilChange(), 0.0);
  EXPECT_LE(display_->secondsUntilChange(), 0.5);
  Frames(100);  // one second at the fixed step: two blinks
  // Only 2 of the 100 frames draw; the other 98 must be skipped although the field keeps its
  // focus.
  EXPECT_EQ(display_->framesDrawn(), start + 2);
}

}  // namespace
}  // namespace gh::test
