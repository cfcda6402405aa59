// The dowsing rods on the headless runtime: microphone files written by the tests, queued random
// draws, real audio players rendered without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/RandomSource.h"
#include "platform/core/SceneManager.h"
#include "platform/device/Permission.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "tests/tools/rods/ToolTestRuntime.h"
#include "tools/rods/DRPrototype3D.h"

namespace gh::test {
namespace {

constexpr int RATE = DRPrototype3D::CAPTURE_RATE;
constexpr Color BLUE = {0, 0, 1, 1};
constexpr Color RED = {1, 0, 0, 1};
constexpr Color SCENE_COLOUR = {0.5f, 0.5f, 0.5f, 1};

class DRPrototype3DTest : public ToolTestRuntime {
 protected:
  struct Rig {
    DRPrototype3D* rods;
    LayoutRect* left;
    LayoutRect* right;
    Image* indicator;
    AudioPlayer* squeak;
    SceneObject* notice;
  };

  // The rods as the scene lays them out: the capture player and the rods' behaviour on one
  // object, two rods, the indicator, the squeak player and the no-microphone notice. `setUp`
  // configures the behaviour before it is created.
  template <class F>
  Rig MakeRods(F setUp) {
    Rig r{};
    SceneObject& root = NewObject("Rods");
    root.AddComponent<AudioPlayer>();
    r.left = &NewObject("Left", &root).AddComponent<LayoutRect>();
    r.right = &NewObject("Right", &root).AddComponent<LayoutRect>();
    r.indicator = &NewObject("Indicator", &root).AddComponent<Image>();
    r.indicator->color = SCENE_COLOUR;
    SceneObject& squeakObject = NewObject("Squeak", &root);
    r.squeak = &squeakObject.AddComponent<AudioPlayer>();
    r.squeak->SetPlayOnCreate(false);
    r.notice = &NewObject("NoMicrophone", &root);
    for (size_t i = 0; i < root.childCount(); ++i) Activate(*root.child(i));
    r.notice->SetActive(false);
    auto clip = AudioClip::FromSamples("Squeak", std::vector<float>(48000 * 3, 0.3f), 1, 48000);
    r.squeak->SetClip(*clip);

    r.rods = &root.AddComponent<DRPrototype3D>();
    r.rods->rodLeft = r.left;
    r.rods->rodRight = r.right;
    r.rods->volumeDetector = r.indicator;
    r.rods->squeakAudio = r.squeak;
    r.rods->noMicrophoneNotice = r.notice;
    r.rods->minRotation = 10;
    r.rods->maxRotation = 40;
    r.rods->updateStep = 0.095f;  // a check every tenth frame
    setUp(*r.rods);
    Activate(root);
    return r;
  }
  Rig MakeRods() {
    return MakeRods([](DRPrototype3D&) {});
  }

  void UseMicrophone(float level) {
    StartAudio(WriteWav("mic.wav", std::vector<float>(RATE / 2, level), RATE));
  }
  void Queue(const std::vector<double>& draws) {
    for (double d : draws) rt().random().Queue(d);
  }
  // Runs up to and including the frame of the next check (updateStep 0.095).
  void NextCheck() { Frames(10); }
};

TEST_F(DRPrototype3DTest, TheIndicatorShowsWhetherTheLastCheckWasLouderThanTheCap) {
  struct Case {
    const char* name;
    float level;
    float cap;
    Color first, second;
    float loudnessAfterSecond;
  };
  // A constant level L gives 1024 * L / 1024 = L at the first check; the second adds the carried
  // value: (L + 1024 * L) / 1024.
  const Case cases[] = {
      {"loud", 0.25f, 0.1f, BLUE, BLUE, 0.25f + 0.25f / 1024},
      {"silent", 0.0f, 0.1f, RED, RED, 0.0f},
      {"equal to the cap, then above it by the carried value", 0.25f, 0.25f, RED, BLUE,
       0.25f + 0.25f / 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMicrophone(c.level);
    Rig r = MakeRods([&](DRPrototype3D& d) { d.loudnessCap = c.cap; });
    NextCheck();
    EXPECT_EQ(r.indicator->color, c.first);
    EXPECT_FLOAT_EQ(r.rods->loudness, c.level);
    NextCheck();
    EXPECT_EQ(r.indicator->color, c.second);
    EXPECT_FLOAT_EQ(r.rods->loudness, c.loudnessAfterSecond);
    EXPECT_FALSE(r.notice->activeSelf());
    EXPECT_EQ(r.left->rotation(), 0) << "chanceToRespond 0: the rods never move";
    r.rods->object()->Destroy();
    Frames(1);
  }
}

TEST_F(DRPrototype3DTest, WithoutACaptureTheIndicatorStaysRedAndTheGhostChanceStillMovesTheRods) {
  struct Case {
    const char* name;
    bool micFile;
    bool permission;
  };
  for (Case c : {Case{"no microphone permission", true, false},
                 Case{"no capture device", false, true}}) {
    SCOPED_TRACE(c.name);
    if (c.micFile) {
      UseMicrophone(0.5f);
    } else {
      StartAudio();
      // Only a machine without sound input can show this case (see rods_no_device_tests).
      if (!audio_->microphone().Devices().empty()) continue;
    }
    UsePermissions(c.permission);
    Rig r = MakeRods([](DRPrototype3D& d) {
      d.ghostChance = 1;
      d.chanceToRespond = 1;
    });
    Frames(1);
    EXPECT_TRUE(r.notice->activeSelf()) << "the scene says there is no microphone";
    EXPECT_FALSE(r.rods->aS->clip());
    // ghost, respond, reset draw, pick UnCross, squeak position, amount
    Queue({0.0, 0.0, 0.9, 1, 0.0, 20});
    NextCheck();
    EXPECT_EQ(r.indicator->color, RED);
    EXPECT_EQ(r.rods->loudness, 0) << "unchanged without a buffer";
    EXPECT_EQ(r.rods->lastMotion, "UnCross");
    EXPECT_EQ(r.rods->targetAngleLeft.z, -20);
    EXPECT_EQ(r.rods->targetAngleRight.z, 20);
    EXPECT_EQ(rt().random().queuedCount(), 0u);
    r.rods->object()->Destroy();
    Frames(1);
  }
}

TEST_F(DRPrototype3DTest, APermissionGrantedLaterStartsTheCaptureAtTheNextCheck) {
  UseMicrophone(0.5f);
  UsePermissions(false);
  Rig r = MakeRods([](DRPrototype3D& d) { d.loudnessCap = 0.1f; });
  NextCheck();
  EXPECT_EQ(r.indicator->color, RED);
  permissions_->RequestUserPermission(std::string(Permission::RECORD_AUDIO), {});
  ASSERT_TRUE(permissions_->Answer(PermissionAnswer::Grant).ok());
  NextCheck();  // the capture starts; its buffer is still silent at this check
  EXPECT_FALSE(r.notice->activeSelf());
  EXPECT_EQ(r.rods->captureDevice(), "file:mic.wav");
  NextCheck();
  EXPECT_EQ(r.indicator->color, BLUE);
}

TEST_F(DRPrototype3DTest, EveryChanceTestIsAStrictLessThan) {
  struct Case {
    const char* name;
    float level;  // 0.5 is heard, 0 is not
    float ghostChance;
    float chanceToRespond;
    std::vector<double> draws;
    const char* motion;  // "" for none
  };
  // A motion's draws: respond, reset draw, pick, squeak position, amount.
  const Case cases[] = {
      {"silence, ghost draw equal to the chance", 0, 0.5f, 0.25f, {0.5}, ""},
      {"silence, respond draw equal to the chance", 0, 0.5f, 0.25f, {0.49, 0.25}, ""},
      {"silence, both below", 0, 0.5f, 0.25f, {0.49, 0.24, 0.0, 2, 0.0, 10}, "PointLeft"},
      {"chances of 1 fail for a draw of exactly 1", 0, 1, 1, {1.0}, ""},
      {"heard and answered: no ghost draw", 0.5f, 0.5f, 0.25f, {0.24, 0.0, 3, 0.0, 10},
       "PointRight"},
      {"heard but ignored: the ghost chance follows", 0.5f, 0.5f, 0.25f,
       {0.25, 0.49, 0.24, 0.0, 0, 0.0, 10}, "Cross"},
      {"heard but ignored, ghost draw equal to the chance", 0.5f, 0.5f, 0.25f, {0.25, 0.5}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMicrophone(c.level);
    Rig r = MakeRods([&](DRPrototype3D& d) {
      d.loudnessCap = 0.1f;
      d.ghostChance = c.ghostChance;
      d.chanceToRespond = c.chanceToRespond;
    });
    Queue(c.draws);
    rt().random().Queue(0.123);  // left over: proves no further draw was made
    NextCheck();
    EXPECT_EQ(r.indicator->color, c.level > 0 ? BLUE : RED);
    EXPECT_EQ(r.rods->lastMotion, c.motion);
    EXPECT_EQ(r.rods->targetAngleLeft.z != 0, *c.motion != '\0');
    EXPECT_EQ(rt().random().queuedCount(), 1u);
    rt().random().Range(0.0f, 1.0f);  // drop the left-over draw
    r.rods->object()->Destroy();
    Frames(1);
  }
}

TEST_F(DRPrototype3DTest, AnOppositeOnlyFollowsARandomPickAndThePublicStartsLeaveNoMemory) {
  StartAudio();
  Rig r = MakeRods([](DRPrototype3D& d) {
    d.listenForSound = false;
    d.chanceToRespond = 1;
    d.chanceToReset = 1;
  });
  // Each response: respond draw, reset draw (always made), pick (random picks only), squeak
  // position, amount. With chanceToReset 1 every reset draw of 0 would reset when allowed.
  struct Step {
    std::vector<double> draws;
    const char* motion;
  };
  const Step steps[] = {
      {{0, 0, 2, 0, 5}, "PointLeft"},  // the first motion: always a random pick
      {{0, 0, 0, 5}, "PointRight"},    // its opposite
      {{0, 0, 2, 0, 5}, "PointLeft"},  // never two opposites in a row: a pick (may repeat)
      {{0, 0, 0, 5}, "PointRight"},
  };
  for (const Step& s : steps) {
    Queue(s.draws);
    EXPECT_TRUE(r.rods->RespondOrIgnore());
    EXPECT_EQ(r.rods->lastMotion, s.motion);
    EXPECT_EQ(rt().random().queuedCount(), 0u);
    Frames(1);
  }
  Queue({0, 5});  // squeak position, amount
  const float before = r.rods->currentAngleLeft.z;
  r.rods->StartCross();
  EXPECT_EQ(r.rods->lastMotion, "PointRight");
  EXPECT_FALSE(r.rods->resetPossible);
  EXPECT_EQ(r.rods->targetAngleLeft.z, before + 5) << "Cross: left +a";
  EXPECT_EQ(rt().random().queuedCount(), 0u);
}

TEST_F(DRPrototype3DTest, ChecksComeAFullUpdateStepApartWithTheOvershootDropped) {
  StartAudio();
  UsePermissions(false);  // no buffer: each check makes exactly one draw (the ghost chance)
  Rig r = MakeRods([](DRPrototype3D& d) {
    d.updateStep = 0.025f;
    d.ghostChance = 0.5f;
  });
  std::vector<int> checks;
  for (int frame = 1; frame <= 12; ++frame) {
    rt().random().Queue(0.9);
    Frames(1);
    if (rt().random().queuedCount() == 0) {
      checks.push_back(frame);
    } else {
      rt().random().Range(0.0f, 1.0f);
    }
  }
  // 0.03 >= 0.025 at every third frame; a carried overshoot of 0.005 would bring every other
  // check one frame earlier.
  EXPECT_EQ(checks, (std::vector<int>{3, 6, 9, 12}));
  EXPECT_EQ(r.left->rotation(), 0);
}

TEST_F(DRPrototype3DTest, StartUpTurnsTheScreenAndListensOnlyWhenAsked) {
  for (bool listen : {true, false}) {
    SCOPED_TRACE(listen ? "listening" : "not listening");
    ScreenOrientation::Main().Reset();
    UseMicrophone(0.5f);
    Rig r = MakeRods([&](DRPrototype3D& d) {
      d.listenForSound = listen;
      d.loudnessCap = 0.1f;
    });
    EXPECT_EQ(r.rods->currentTime, 0) << "start-up runs before the first frame";
    Frames(1);
    const ScreenOrientation& screen = ScreenOrientation::Main();
    EXPECT_EQ(screen.requested(), Orientation::LandscapeLeft);
    EXPECT_TRUE(screen.autoRotateToLandscapeLeft);
    EXPECT_TRUE(screen.autoRotateToLandscapeRight);
    EXPECT_FALSE(screen.autoRotateToPortrait);
    EXPECT_EQ(audio_->microphone().IsRecording("file:mic.wav"), listen);
    Frames(30);
    EXPECT_EQ(r.indicator->color, listen ? BLUE : SCENE_COLOUR);
    EXPECT_FALSE(r.notice->activeSelf());
    EXPECT_NEAR(r.rods->currentTime, listen ? 0.01f : 0.31f, 1e-4)
        << "the time adds up also when not listening";
    r.rods->object()->Destroy();
    Frames(1);
    EXPECT_FALSE(audio_->microphone().IsRecording("file:mic.wav"))
        << "leaving the rods ends the capture";
  }
}

TEST_F(DRPrototype3DTest, TheRodsListenAgainWhenTheirSceneIsOpenedAgain) {
  UseMicrophone(0.5f);
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    Rig r = MakeRods([](DRPrototype3D& d) { d.loudnessCap = 0.1f; });
    NextCheck();
    EXPECT_EQ(r.indicator->color, BLUE);
    r.rods->object()->Destroy();
    Frames(1);
  }
}

TEST_F(DRPrototype3DTest, OverlappingSqueaksShareOneVolumeAndEachStopsThePlayer) {
  StartAudio();
  Rig r = MakeRods([](DRPrototype3D& d) { d.listenForSound = false; });
  rt().random().Queue(1.5);
  r.rods->StartPlaySqueak();
  EXPECT_TRUE(r.squeak->IsPlaying());
  EXPECT_NEAR(r.squeak->Position(), 1.5, 1e-3) << "from the drawn position";
  EXPECT_NEAR(r.squeak->volume(), 0.001f, 1e-6) << "set to 0, then its first step";
  Frames(10);
  EXPECT_NEAR(r.squeak->volume(), 0.011f, 1e-5) << "one step per frame";

  rt().random().Queue(0.5);
  r.rods->StartPlaySqueak();
  EXPECT_NEAR(r.squeak->Position(), 0.5, 1e-3) << "restarted at a new position";
  EXPECT_NEAR(r.squeak->volume(), 0.001f, 1e-6);
  Frames(10);
  EXPECT_NEAR(r.squeak->volume(), 0.021f, 1e-5) << "both squeaks step the same volume";
  Frames(300);
  EXPECT_FALSE(r.squeak->IsPlaying()) << "the 2.5 s left of the clip ended by itself";
  EXPECT_GT(r.squeak->volume(), 0.6f) << "the fade goes on without sound";
  // The squeak that reaches 0.75 first fades out against the other's fade-in, stops the player
  // at 0, and the other fades in and out again on its own.
  Frames(2000);
  EXPECT_EQ(r.squeak->volume(), 0);
  Frames(10);
  EXPECT_EQ(r.squeak->volume(), 0) << "both squeaks have ended";
  EXPECT_FALSE(r.squeak->IsPlaying());
}

}  // namespace
}  // namespace gh::test
