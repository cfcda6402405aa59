// The word generator's presentation: transition clips that follow the device through the
// finished-playing event, its sound, its switch picture and the pulse of its highlight.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioService.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"
#include "platform/speech/SpeechService.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "tests/media/TestClip.h"
#include "tools/wordgen/DraftGenerator.h"
#include "tools/wordgen/OvilusAnimationHandler.h"
#include "tools/wordgen/OvilusAudioManager.h"
#include "tools/wordgen/OvilusSwitchImageHandler.h"
#include "tools/wordgen/RegisterWordGenComponents.h"
#include "tools/wordgen/SwitchHighlighter.h"

namespace gh::test {
namespace {

// Drives the word generator's device and its presentation components on a runtime with a fixed
// frame step, using small clips written to a temporary directory. SetUp makes the clips, the
// runtime, the audio service and an empty scene; tests about the device then call BuildDevice,
// which wires a DraftGenerator, two video players and their surfaces to the animation handler. A
// test switches the device, runs frames so that playback advances, and reads the result from
// players, surfaces and images. The raw pointers refer to objects inside the runtime and are valid
// only while it lives.
class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterWordGenComponents();
    Log::SetEcho(false);
    // Seeded once per process and shared by the tests, so successive fixtures get different
    // directory names and don't meet each other's files.
    static std::mt19937_64 names{std::random_device{}()};
    dir_ = std::filesystem::temp_directory_path() / ("gh-ovilus-" + std::to_string(names()));
    std::filesystem::create_directories(dir_);
    // Half a second each; the two transitions differ in size, so the picture tells them apart.
    for (auto [name, width, frames] : {std::tuple{"on.avi", 64, 5}, std::tuple{"off.avi", 32, 5},
                                       std::tuple{"base.avi", 48, 50}}) {
      ClipSpec spec;
      spec.width = width;
      spec.height = 32;
      spec.frames = frames;
      ASSERT_TRUE(WriteClip(dir_ / name, spec).ok()) << name;
    }
    RuntimeOptions options;
    // With this step 100 frames are one second of frame time; the frame counts in the tests rest
    // on it.
    options.fixedStep = 0.01;
    runtime_ = std::make_unique<Runtime>(options);
    AudioServiceOptions audio;
    audio.followFrames = false;
    auto service = AudioService::Start(audio);
    ASSERT_TRUE(service.ok());
    // The runtime's services take ownership; audio_ only borrows, so TearDown clears it once the
    // runtime is gone.
    audio_ = &runtime_->services().Add(std::move(*service));
    scene_ = &runtime_->scenes().CreateScene("PresentationTest");
  }
  void TearDown() override {
    // The runtime goes first, and the scene's video players with it, so the clips are out of use
    // when their directory is deleted.
    runtime_.reset();
    audio_ = nullptr;
    std::filesystem::remove_all(dir_);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) runtime_->RunFrame();
  }
  VideoSurface& Surface(const char* name, VideoPlayer& player) {
    SceneObject& o = scene_->CreateRoot(name);
    o.AddComponent<RawImage>();
    auto& surface = o.AddComponent<VideoSurface>();
    surface.player = &player;
    return surface;
  }
  // The device with its videos, as the scene lays it out.
  void BuildDevice() {
    dg_ = &scene_->CreateRoot("Device").AddComponent<DraftGenerator>();
    // With both bounds equal the first pause is 100 s whatever is drawn, far longer than a device
    // test runs, so no word routine interferes.
    dg_->maxStartActivationTime = dg_->minStartActivationTime = 100.0f;
    base_ = &scene_->CreateRoot("BasePlayer").AddComponent<VideoPlayer>();
    base_->loop = true;
    (void)base_->Open((dir_ / "base.avi").string(), false);
    state_ = &scene_->CreateRoot("StatePlayer").AddComponent<VideoPlayer>();
    baseSurface_ = &Surface("BaseSurface", *base_);
    stateSurface_ = &Surface("StateSurface", *state_);
    SceneObject& o = scene_->CreateRoot("Animation");
    // The object stays inactive until the fields are filled, so the handler first becomes active
    // with its players, surfaces and clip paths in place.
    o.SetActive(false);
    auto& handler = o.AddComponent<OvilusAnimationHandler>();
    handler.basePlayer = base_;
    handler.baseSurface = baseSurface_;
    handler.statePlayer = state_;
    handler.stateSurface = stateSurface_;
    handler.introVideoURL = (dir_ / "on.avi").string();
    handler.exitVideoURL = (dir_ / "off.avi").string();
    handler.draftGenerator = dg_;
    o.SetActive(true);
    Frames(1);
  }
  // Runs frames until the state player's play has finished (at most 3 s).
  void UntilTransitionEnds() {
    // The bound keeps a clip that doesn't finish from hanging the test: 300 frames of 0.01 s
    // against a clip of half a second.
    for (int i = 0; i < 300 && state_->IsPlaying(); ++i) Frames(1);
    // A failed ASSERT leaves only this helper; the calling test still goes on to its own checks.
    ASSERT_FALSE(state_->IsPlaying());
    // One more frame after the play has ended, before the caller looks at the surfaces and the
    // newly loaded clip.
    Frames(1);
  }
  std::string Loaded() const { return std::filesystem::path(state_->url).filename().string(); }

  std::filesystem::path dir_;
  std::unique_ptr<Runtime> runtime_;
  AudioService* audio_ = nullptr;
  Scene* scene_ = nullptr;
  DraftGenerator* dg_ = nullptr;
  VideoPlayer* base_ = nullptr;
  VideoPlayer* state_ = nullptr;
  VideoSurface* baseSurface_ = nullptr;
  VideoSurface* stateSurface_ = nullptr;
};

TEST_F(PresentationTest, TransitionClipsSwapWhenOnePlaysToItsEnd) {
  BuildDevice();
  EXPECT_FALSE(baseSurface_->enabled());
  EXPECT_FALSE(stateSurface_->enabled());
  EXPECT_EQ(Loaded(), "on.avi");

  dg_->TurnOn();
  // Either state will do here, because no frame has run since TurnOn and the base player may be
  // ready but not yet playing.
  EXPECT_TRUE(base_->IsPlaying() || base_->IsReady());
  EXPECT_TRUE(baseSurface_->enabled());
  EXPECT_TRUE(stateSurface_->enabled());
  // Five frames are 0.05 s, a tenth of the clip, so it is still playing and its width can be read:
  // 64 for on.avi, 32 for off.avi.
  Frames(5);
  ASSERT_TRUE(state_->IsPlaying());
  EXPECT_EQ(state_->picture()->width(), 64);
  UntilTransitionEnds();
  EXPECT_FALSE(stateSurface_->enabled());
  EXPECT_EQ(Loaded(), "off.avi") << "on: the next transition is turning off";
  EXPECT_TRUE(base_->IsPlaying());

  dg_->TurnOff();
  EXPECT_FALSE(base_->IsPlaying());
  EXPECT_FALSE(baseSurface_->enabled());
  EXPECT_TRUE(stateSurface_->enabled());
  Frames(5);
  EXPECT_EQ(state_->picture()->width(), 32);
  UntilTransitionEnds();
  EXPECT_EQ(Loaded(), "on.avi");
}

// Which clip is loaded next depends on the device's state when the play ends, not on the clip that
// played. Here the device is off again by then, 0.1 s into the clip, so on.avi stays the next one.
TEST_F(PresentationTest, SwitchingOffDuringTheTurningOnClipLetsItFinish) {
  BuildDevice();
  dg_->TurnOn();
  Frames(10);
  dg_->TurnOff();  // the turning-on clip is still the one loaded, and goes on
  EXPECT_TRUE(state_->IsPlaying());
  EXPECT_EQ(Loaded(), "on.avi");
  UntilTransitionEnds();
  EXPECT_EQ(Loaded(), "on.avi") << "off: the next transition is turning on again";
  EXPECT_FALSE(stateSurface_->enabled());
}

TEST_F(PresentationTest, ShownAgainWhileOnTheDeviceShowsItsPictureNotTheTurningOffClip) {
  BuildDevice();
  dg_->TurnOn();
  UntilTransitionEnds();
  ASSERT_EQ(Loaded(), "off.avi");
  dg_->object()->SetActive(false);  // the description card over the device, then away
  // Enabling a device that is on raises its turn-on event again, at a time when off.avi is the
  // loaded clip. The handler must not answer by playing it.
  dg_->object()->SetActive(true);
  Frames(5);
  EXPECT_FALSE(state_->IsPlaying()) << "no turning-off clip on a device that is on";
  EXPECT_FALSE(stateSurface_->enabled());
  EXPECT_TRUE(baseSurface_->enabled());
  EXPECT_TRUE(base_->IsPlaying());
  dg_->TurnOff();  // and switching off still plays the turning-off clip
  Frames(5);
  EXPECT_TRUE(state_->IsPlaying());
  EXPECT_TRUE(stateSurface_->enabled());
}

TEST_F(PresentationTest, TheSoundPlaysWhileTheDeviceIsOn) {
  BuildDevice();
  SceneObject& o = scene_->CreateRoot("Hum");
  auto& player = o.AddComponent<AudioPlayer>();
  // The player must not start by itself, or the checks couldn't show that OvilusAudioManager
  // started it.
  player.SetPlayOnCreate(false);
  // 48000 mono samples at 48 kHz last one second; looping keeps the clip from running out while
  // the device is on.
  std::vector<float> tone(48000, 0.25f);
  player.SetClip(*AudioClip::FromSamples("Hum", tone, 1, 48000));
  player.SetLoop(true);
  auto& sound = o.AddComponent<OvilusAudioManager>();
  sound.dg = dg_;
  sound.aS = &player;
  Frames(1);
  dg_->TurnOn();
  // No frame runs between the switch and the check, so the sound has to follow the device's event
  // directly.
  EXPECT_TRUE(player.IsPlaying());
  dg_->TurnOff();
  EXPECT_FALSE(player.IsPlaying());

  dg_->TurnOn();
  o.SetActive(false);  // disabling stops the player with its object
  o.SetActive(true);
  EXPECT_TRUE(player.IsPlaying()) << "enabled again while on";
}

TEST_F(PresentationTest, SwitchPictureSwapsBetweenItsTwoPictures) {
  auto& image = scene_->CreateRoot("Switch").AddComponent<Image>();
  auto& handler = scene_->CreateRoot("SwitchHandler").AddComponent<OvilusSwitchImageHandler>();
  handler.image = &image;
  handler.switchOn = *Sprite::Named("SwitchUp");
  handler.switchOff = *Sprite::Named("SwitchDown");
  // The third call shows that the handler goes back to the first picture; the first call is
  // expected to give switchOn.
  for (const char* expected : {"SwitchUp", "SwitchDown", "SwitchUp"}) {
    handler.ToggleImage();
    EXPECT_EQ(image.sprite.name(), expected);
  }
}

TEST_F(PresentationTest, PulseStartsBrightAndTurnsAtExactlyHalfAndFull) {
  SceneObject& o = scene_->CreateRoot("Highlight");
  o.SetActive(false);
  auto& image = o.AddComponent<Image>();
  // Unequal channels and an alpha below 1 show that the highlighter replaces the colour instead of
  // scaling it.
  image.color = {0.2f, 0.4f, 0.6f, 0.8f};
  o.AddComponent<SwitchHighlighter>();
  o.SetActive(true);
  std::vector<float> levels;
  // A fall and a rise take about 501 frames each, so 1600 frames cover both and run on for about
  // 600 more.
  for (int i = 0; i < 1600; ++i) {
    Frames(1);
    levels.push_back(image.color.r);
    ASSERT_EQ(image.color.r, image.color.g);
    ASSERT_EQ(image.color.r, image.color.b);
  }
  EXPECT_EQ(levels[0], 1.0f);
  EXPECT_EQ(image.color.a, 1.0f) << "the alpha of the opaque white it starts from";
  EXPECT_LT(levels[1], levels[0]) << "going down first";
  const auto dimmest = std::min_element(levels.begin(), levels.end());
  // Exact equality holds only if the level is stopped at the bound; a step that overshot 0.5 would
  // fail here.
  EXPECT_EQ(*dimmest, 0.5f);
  EXPECT_NEAR(dimmest - levels.begin(), 501, 2);
  // The search starts at the dimmest frame because levels[0] is 1.0 too, and max_element returns
  // the first of equal values.
  const auto brightest = std::max_element(dimmest, levels.end());
  EXPECT_EQ(*brightest, 1.0f);
  EXPECT_NEAR(brightest - dimmest, 501, 2);
  EXPECT_LT(levels.back(), 1.0f) << "and down again";
}

}  // namespace
}  // namespace gh::test
