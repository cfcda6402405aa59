// The seven tool scenes open behind their loading cover with their description panel, and the
// panel remembers don't-show-again per scene.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Runtime.h"
#include "platform/core/SettingsStore.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/media/CameraService.h"
#include "platform/ui/Button.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/ScrollView.h"
#include "tests/app/AppFixture.h"

namespace gh::test {
namespace {

const char* const kToolScenes[] = {"SpiritBoxScene",     "WordGeneratorScene",
                                   "SquareDowsingRodsVingette", "CatBallScene",
                                   "PortalScene",        "CameraScene",
                                   "DowsingRodTestScene"};

class ToolScenesTest : public AppTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The camera view needs the camera service the program makes; a generated picture stands in.
  void AddServices(Runtime& runtime) override {
    runtime.services().Add(std::make_shared<CameraService>(
        *CameraSource::Parse("lavfi:testsrc=size=320x240:rate=15")));
  }
  std::string P(const std::string& rest) { return std::string(GetParam()) + "/" + rest; }
  void Tap(const std::string& path) { Get(path).GetComponent<Button>()->Click(); }
};

TEST_P(ToolScenesTest, OpensBehindTheCoverThenShowsTheDescription) {
  Scene& scene = Load(GetParam());
  SceneObject* cover = scene.FindRoot("LoadingOverlay");
  ASSERT_NE(cover, nullptr);
  EXPECT_FALSE(Shown(P("Screen/Description")));
  Seconds(0.9);
  EXPECT_FALSE(Shown(P("Screen/Description")));
  Seconds(0.2);  // the lifetime (1 s) has passed: the panel is on, the cover fades
  EXPECT_TRUE(Shown(P("Screen/Description/Card")));
  EXPECT_FALSE(Shown(P("Screen/Tool")));
  float alpha = cover->GetComponent<OpacityGroup>()->alpha;
  EXPECT_LT(alpha, 1.0f);
  EXPECT_GT(alpha, 0.0f);
  Seconds(0.6);
  EXPECT_EQ(scene.FindRoot("LoadingOverlay"), nullptr);

  Tap(P("Screen/Description/Card/Dismiss"));
  EXPECT_TRUE(Shown(P("Screen/Tool")));
  EXPECT_FALSE(Shown(P("Screen/Description/Card")));
  EXPECT_TRUE(Get(P("Screen/Description")).activeSelf());
  for (const LogLine& line : Log::TakeLines()) {
    EXPECT_NE(line.level, LogLevel::Error) << line.text;
  }
}

// The description card is as tall as its text needs: its buttons follow the body's last line,
// and "Don't show this again" lies inside the card.
TEST_P(ToolScenesTest, TheDescriptionCardFitsItsTextAndHoldsItsButtons) {
  Load(GetParam());
  Seconds(1.2);
  ASSERT_TRUE(Shown(P("Screen/Description/Card")));
  const Rect card = LayoutRect::Of(Get(P("Screen/Description/Card")))->worldRect();
  const Rect dontShow = LayoutRect::Of(Get(P("Screen/Description/DontShow")))->worldRect();
  const Rect dismiss = LayoutRect::Of(Get(P("Screen/Description/Card/Dismiss")))->worldRect();
  auto& body = *Get(P("Screen/Description/Card/Text/Body")).GetComponent<TextLabel>();
  const Rect bodyRect = LayoutRect::Of(*body.object())->worldRect();
  // y grows upwards: a rect's bottom is y, its top y + h.
  EXPECT_GE(dontShow.y, card.y) << "\"Don't show this again\" hangs below the card";
  EXPECT_LE(dontShow.y + dontShow.h, dismiss.y);
  const float textBottom = bodyRect.y + bodyRect.h - body.PreferredHeight();
  EXPECT_LT(textBottom - (dismiss.y + dismiss.h), 100) << "an empty block between text and button";
  EXPECT_GE(textBottom, dismiss.y + dismiss.h) << "the text runs under the button";
}

// At double text size the card still leaves the top bar in reach (Back, "?"), and a text
// longer than the card's room scrolls to its last line inside the card.
TEST_P(ToolScenesTest, AtDoubleTextSizeTheCardLeavesTheBarFreeAndItsTextScrollsToItsEnd) {
  struct Reset {
    ~Reset() { DisplayPreferences::Main().Reset(); }
  } reset;
  ASSERT_TRUE(DisplayPreferences::Main().SetTextSizePercent(200));
  Load(GetParam());
  Seconds(1.2);
  ASSERT_TRUE(Shown(P("Screen/Description/Card")));
  const Rect card = LayoutRect::Of(Get(P("Screen/Description/Card")))->worldRect();
  const Rect bar = LayoutRect::Of(Get(P("Screen/TopBar")))->worldRect();
  EXPECT_LE(card.top(), bar.y + 0.5f) << "the card covers the top bar";

  auto& body = *Get(P("Screen/Description/Card/Text/Body")).GetComponent<TextLabel>();
  const Rect view = LayoutRect::Of(Get(P("Screen/Description/Card/Text")))->worldRect();
  auto& scroll = *Get(P("Screen/Description/Card/Text")).GetComponent<ScrollView>();
  EXPECT_GE(LayoutRect::Of(*body.object())->worldRect().h + 0.5f, body.PreferredHeight())
      << "the body's rectangle holds all of its lines";
  // Scrolled to its end when it is taller than the card's room (at rest otherwise).
  if (LayoutRect::Of(*body.object())->worldRect().h > view.h) scroll.SetVerticalNormalizedPosition(0);
  Frames(1);
  const Rect end = LayoutRect::Of(*body.object())->worldRect();
  EXPECT_GE(end.y + 0.5f, view.y) << "scrolled to its end, the text's last line is in the card";
}

TEST_P(ToolScenesTest, DontShowAgainHoldsForThatSceneOnly) {
  Load(GetParam());
  Seconds(1.1);
  Tap(P("Screen/Description/DontShow"));
  EXPECT_EQ(rt().settings().GetInt(std::string("DontShowDescription") + GetParam()), 1);

  StartRuntime();  // a later run reads the stored choice
  Load(GetParam());
  Seconds(1.1);
  EXPECT_TRUE(Shown(P("Screen/Tool")));
  EXPECT_FALSE(Shown(P("Screen/Description/Card")));
  const char* other = std::string(GetParam()) == "PortalScene" ? "CameraScene" : "PortalScene";
  Load(other);
  Seconds(1.1);
  EXPECT_TRUE(Shown(std::string(other) + "/Screen/Description/Card"));
}

// Every object under `o`, `o` first.
void Collect(SceneObject& o, std::vector<SceneObject*>& out) {
  out.push_back(&o);
  for (size_t i = 0; i < o.childCount(); ++i) Collect(*o.child(i), out);
}

// Every button a user can press makes a sound the moment it is pressed: the navigation click
// (the same player, so at the same level), or a power button's own switch sound. Each control
// shown on either look of the scene (description up, and put away) is pressed once.
void ExpectEveryButtonClicks(Scene& scene, const std::function<void()>& frames) {
  std::vector<SceneObject*> all;
  for (size_t i = 0; i < scene.rootCount(); ++i) Collect(*scene.root(i), all);
  std::vector<AudioPlayer*> sounds;
  std::vector<std::pair<std::string, Button*>> buttons;
  for (SceneObject* o : all) {
    if (auto* p = o->GetComponent<AudioPlayer>(); p && p->clip() &&
        (p->clip()->name() == "ButtonClick" || p->clip()->name() == "PowerSwitch")) {
      sounds.push_back(p);
    }
    if (auto* b = o->GetComponent<Button>()) buttons.emplace_back(o->Path(), b);
  }
  ASSERT_FALSE(sounds.empty());
  int pressed = 0;
  for (auto& [path, button] : buttons) {
    if (path.ends_with("/Back")) continue;  // leaves the scene (its click is the navigation's)
    if (!button->object()->activeInHierarchy() || !button->interactable()) continue;
    for (AudioPlayer* p : sounds) p->Stop();
    button->Click();
    frames();
    bool heard = false;
    for (AudioPlayer* p : sounds) heard |= p->IsPlaying();
    EXPECT_TRUE(heard) << path << " makes no sound";
    ++pressed;
  }
  EXPECT_GT(pressed, 1);
}

TEST_P(ToolScenesTest, EveryButtonClicks) {
  Scene& scene = Load(GetParam());
  Seconds(1.1);
  // Twice: with the description up (its buttons), then with the tool shown (its controls).
  for (int pass = 0; pass < 2; ++pass) {
    ExpectEveryButtonClicks(scene, [this] { Frames(1); });
    SceneObject* dismiss = Find(P("Screen/Description/Card/Dismiss"));
    if (dismiss && dismiss->activeInHierarchy()) dismiss->GetComponent<Button>()->Click();
    Seconds(0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolScenesTest, ::testing::ValuesIn(kToolScenes));

class SignInScreenTest : public AppTest {};

TEST_F(SignInScreenTest, EveryButtonClicks) {
  Scene& scene = Load("LoginScene");
  Seconds(0.5);
  ExpectEveryButtonClicks(scene, [this] { Frames(1); });
}

}  // namespace
}  // namespace gh::test
