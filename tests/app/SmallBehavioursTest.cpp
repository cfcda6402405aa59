// The loading cover and its pulse, the power button, and the small UI behaviours.
#include <gtest/gtest.h>

#include "app/ButtonClick.h"
#include "app/ForcePortrait.h"
#include "app/LoadingBlinkConveyance.h"
#include "app/LoadingScreen.h"
#include "app/OptionsScreen.h"
#include "app/RotateAnim.h"
#include "platform/audio/AudioService.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SettingsStore.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "tests/app/AppFixture.h"
#include "tools/ToolPowerButton.h"

namespace gh::test {
namespace {

// Checks small components that run on their own once active, mostly by counting frames or seconds
// and comparing the visible state. Each test prepares an inactive object, adds and sets up
// components, activates it, and then steps time. The expected numbers assume 60 frames a second,
// so half a second is 30 frames. The loading cover test starts a new runtime for each case, while
// the others share one scene made on demand.
class SmallBehavioursTest : public AppTest {
 protected:
  // Looks the scene up on each call instead of keeping a reference, because starting a new runtime
  // discards the old scene and the next call has to make another.
  Scene& S() {
    Scene* s = rt().scenes().Find("Test");
    return s ? *s : rt().scenes().CreateScene("Test");
  }
  // An inactive object to configure; activate it to create its components.
  SceneObject& Prepare(const std::string& name) {
    SceneObject& o = S().CreateRoot(name);
    o.SetActive(false);
    return o;
  }
};

TEST_F(SmallBehavioursTest, LoadingCoverHoldsEnablesFadesAndGoes) {
  // In the first case 0.5 s is 30 frames until the objects come on, then 30 more to fade. A
  // lifetime of 0 enables them in the first frame, and a cover that starts at alpha 0 has nothing
  // to fade, so it goes at once.
  struct Case {
    float lifetime;
    float startAlpha;
    bool withObjects;
    int enableFrame;  // the frame (after creation) in which the objects come on
    int fadeFrames;   // frames from then until the cover is gone
  } cases[] = {{0.5f, 1.0f, true, 30, 30}, {0.0f, 1.0f, true, 1, 30},
               {0.5f, 1.0f, false, 30, 30}, {0.5f, 0.0f, true, 30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lifetime << " " << c.startAlpha << " " << c.withObjects);
    StartRuntime();
    SceneObject& waiting = Prepare("Waiting");
    SceneObject& o = Prepare("Loader");
    auto& loading = o.AddComponent<LoadingScreen>();
    loading.loadingScreenTemplate = *rt().library().SharedTemplate("LoadingOverlay");
    loading.loadingScreenLifetime = c.lifetime;
    if (c.withObjects) loading.stuffToEnable = {&waiting};
    o.SetActive(true);
    // Activation has already made the cover as a root of the scene. The Ref turns false when it is
    // destroyed, which is how the loop sees it go.
    Ref<SceneObject> cover(S().FindRoot("LoadingOverlay"));
    ASSERT_TRUE(cover);
    // The group belongs to the cover, so its alpha can only be set after activation has created
    // it.
    loading.canvasGroup->alpha = c.startAlpha;
    int enabledAt = 0, goneAt = 0;
    // Frames count from 1, so 0 can mean not yet. The limit of 120 frames keeps a cover that never
    // goes from hanging the test.
    for (int frame = 1; frame <= 120 && !goneAt; ++frame) {
      Frames(1);
      // With no objects to watch, the first drop in alpha marks the same moment. The group is
      // tested before it is read, because it disappears together with the cover.
      if (!enabledAt && (waiting.activeSelf() || (!c.withObjects && loading.canvasGroup &&
                                                  loading.canvasGroup->alpha < c.startAlpha))) {
        enabledAt = frame;
      }
      if (!cover) goneAt = frame;
    }
    if (c.withObjects) {
      EXPECT_NEAR(enabledAt, c.enableFrame, 1);
    }
    if (c.startAlpha > 0) {
      EXPECT_NEAR(goneAt - enabledAt, c.fadeFrames, 1);
    } else {
      EXPECT_NEAR(goneAt, c.enableFrame, 1);  // gone in the frame the objects came on
    }
  }
}

TEST_F(SmallBehavioursTest, PulseFallsHoldsAndRises) {
  SceneObject& o = Prepare("Pulse");
  auto& group = o.AddComponent<OpacityGroup>();
  auto& pulse = o.AddComponent<LoadingBlinkConveyance>();
  pulse.blinkSpeed = 0.5f;
  o.SetActive(true);
  Frames(1);
  // The bottom of the pulse, 0.25, must be reached between 0.72 and 0.76 s after the first frame;
  // the two checks bracket it.
  Seconds(0.72);
  EXPECT_GT(group.alpha, 0.25f);
  Seconds(0.04);
  EXPECT_LE(group.alpha, 0.25f);
  const float low = group.alpha;
  // At 0.72 + 0.04 + 0.45 = 1.21 s the value must be exactly the one read at the bottom, so
  // nothing moves during the hold.
  Seconds(0.45);
  EXPECT_FLOAT_EQ(group.alpha, low);  // holding
  // This reaches 2.06 s, past the rest of the hold and the whole rise, when the group is at or
  // just beyond the top.
  Seconds(0.1 + 0.75);
  EXPECT_GE(group.alpha, 0.95f);
  Seconds(0.2);
  EXPECT_LT(group.alpha, 0.9f);  // the next pulse began without a hold at the top
}

// Counts the calls of the tool's update hook, so a test can see whether the base class runs it
// while the tool is on or off.
class CountingTool : public GhostHuntTool {
 public:
  int updates = 0;

 protected:
  void ToolUpdate() override { ++updates; }
};

TEST_F(SmallBehavioursTest, PowerButtonFollowsTheTool) {
  ComponentRegistry::Global().Add<CountingTool, GhostHuntTool>("PowerTestTool");
  SceneObject& toolObject = Prepare("Tool");
  auto& tool = toolObject.AddComponent<CountingTool>();
  toolObject.SetActive(true);
  SceneObject& o = Prepare("Power");
  auto& sound = o.AddComponent<AudioPlayer>();
  sound.SetClip(*Runtime::Get().services().Get<AudioService>().clips().Load("PowerSwitch"));
  sound.SetPlayOnCreate(false);
  auto& button = o.AddComponent<ToolPowerButton>();
  button.onImage = &o.AddChild("On").AddComponent<Image>();
  button.offImage = &o.AddChild("Off").AddComponent<Image>();
  button.statusText = &o.AddChild("Status").AddComponent<TextLabel>();
  button.tool = &tool;
  o.SetActive(true);
  // The test never sets this field; the button finds the player on its own object.
  EXPECT_EQ(button.buttonSound.get(), &sound);

  Frames(5);
  EXPECT_EQ(tool.updates, 0);
  button.Toggle();
  EXPECT_TRUE(tool.isOn);
  EXPECT_TRUE(sound.IsPlaying());
  EXPECT_EQ(button.statusText->text, "ON");
  EXPECT_TRUE(button.onImage->enabled());
  EXPECT_FALSE(button.offImage->enabled());
  Frames(3);
  // Three frames give three updates, and the five frames before the switch gave none: the hook
  // runs once a frame, only while the tool is on.
  EXPECT_EQ(tool.updates, 3);
  Seconds(0.3);
  button.Toggle();
  EXPECT_FALSE(tool.isOn);
  EXPECT_TRUE(sound.IsPlaying());
  EXPECT_EQ(button.statusText->text, "OFF");
  EXPECT_TRUE(button.offImage->enabled());

  tool.TurnOn();  // switched by other means while the button shows OFF
  // Toggle goes by the tool's real state, not by the label. The tool is on while the label says
  // OFF, so this call turns it off instead of on.
  button.Toggle();
  EXPECT_FALSE(tool.isOn);
  EXPECT_EQ(button.statusText->text, "OFF");

  button.tool = nullptr;
  button.Toggle();  // no tool: an error, nothing else
  bool error = false;
  for (const auto& l : Log::TakeLines()) error |= l.level == LogLevel::Error;
  EXPECT_TRUE(error);
}

TEST_F(SmallBehavioursTest, RotateAnimTurnsAtItsSpeed) {
  const float speeds[] = {0.0f, 90.0f, -45.0f};
  for (float speed : speeds) {
    SceneObject& o = Prepare("Spinner" + std::to_string(speed));
    auto& rect = o.AddComponent<LayoutRect>();
    o.AddComponent<RotateAnim>().speed = speed;
    o.SetActive(true);
    Seconds(1.0);
    // Adding a full turn brings negative speeds into range: -45 gives 315, while 90 gives 450 and
    // so 90 again. The speed is in degrees a second, so one second turns by the speed itself.
    float expected = std::fmod(speed + 360.0f, 360.0f);
    EXPECT_NEAR(rect.rotation(), expected, 0.01f) << speed;
  }
}

TEST_F(SmallBehavioursTest, PortraitLockOptionsLinksAndClick) {
  // Starting from landscape makes sure that the portrait seen below was requested by the
  // component.
  Runtime::Get().services().Get<ScreenOrientation>().Set(Orientation::LandscapeLeft);
  Prepare("Lock").AddComponent<ForcePortrait>();
  S().FindRoot("Lock")->SetActive(true);
  EXPECT_EQ(Runtime::Get().services().Get<ScreenOrientation>().requested(), Orientation::Portrait);
  EXPECT_FALSE(Runtime::Get().services().Get<ScreenOrientation>().autoRotateToLandscapeLeft);
  EXPECT_FALSE(Runtime::Get().services().Get<ScreenOrientation>().autoRotateToLandscapeRight);
  // Puts the orientation service back, so the lock does not carry over into what follows.
  Runtime::Get().services().Get<ScreenOrientation>().Reset();

  SceneObject& options = Prepare("Options");
  auto& screen = options.AddComponent<OptionsScreen>();
  screen.eulaButton = &options.AddChild("Eula");
  screen.ppButton = &options.AddChild("PrivacyPolicy");
  options.SetActive(true);
  // No address is set when the screen is created, so both links start hidden.
  EXPECT_FALSE(screen.eulaButton->activeSelf());
  EXPECT_FALSE(screen.ppButton->activeSelf());
  rt().settings().SetString(OptionsScreen::EULA_SETTING, "javascript:alert(1)");
  screen.OpenEULA();  // refused by the opener, never run
  screen.OpenPP();    // not set
  int warnings = 0;
  for (const auto& l : Log::TakeLines()) warnings += l.level != LogLevel::Info;
  // One line comes from the refused address and one from the missing one. Anything above Info
  // counts, whatever its level.
  EXPECT_EQ(warnings, 2);

  SceneObject& b = Prepare("Button");
  auto& player = b.AddComponent<AudioPlayer>();
  player.SetClip(*Runtime::Get().services().Get<AudioService>().clips().Load("ButtonClick"));
  player.SetPlayOnCreate(false);
  auto& click = b.AddComponent<ButtonClick>();
  click.aS = &player;
  b.SetActive(true);
  click.ButtonClickSound();
  EXPECT_TRUE(player.IsPlaying());
}

}  // namespace
}  // namespace gh::test
