// The dowsing rods on the headless runtime: microphone files written by the tests, queued random
// draws, real audio players rendered without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/RandomSource.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/device/Permission.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/TextLabel.h"
#include "tests/tools/rods/ToolTestRuntime.h"
#include "tools/rods/DRPrototype3D.h"

namespace gh::test {
namespace {

constexpr int RATE = DRPrototype3D::CAPTURE_RATE;
constexpr Color BLUE = DRPrototype3D::HEARD;
constexpr Color RED = DRPrototype3D::NOT_HEARD;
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
    TextLabel* status;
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
    r.status = &NewObject("Status", &root).AddComponent<TextLabel>();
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
    r.rods->statusLabel = r.status;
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
    Color shown;
    const char* says;
  };
  // A constant level L measures L at every check: nothing is carried from one to the next.
  const Case cases[] = {
      {"loud", 0.25f, 0.1f, BLUE, "Heard a sound"},
      {"silent", 0.0f, 0.1f, RED, "Quiet"},
      {"equal to the cap", 0.25f, 0.25f, RED, "Quiet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMicrophone(c.level);
    Rig r = MakeRods([&](DRPrototype3D& d) { d.loudnessCap = c.cap; });
    Frames(1);
    EXPECT_EQ(r.status->text, "Listening") << "before the first check";
    for (int check = 0; check < 2; ++check) {
      NextCheck();
      EXPECT_EQ(r.indicator->color, c.shown);
      EXPECT_EQ(r.status->text, c.says) << "the light says what it means";
      EXPECT_FLOAT_EQ(r.rods->loudness, c.level);
    }
    EXPECT_FALSE(r.notice->activeSelf());
    EXPECT_TRUE(r.status->object()->activeSelf());
    EXPECT_EQ(r.left->rotation(), 0) << "chanceToRespond 0: the rods never move";
    r.rods->object()->Destroy();
    Frames(1);
  }
}

TEST_F(DRPrototype3DTest, AClapAtAnyMomentBetweenTwoChecksIsHeardAtTheNextOne) {
  // 4 s of silence with a 50 ms clap; checks every second. The loop's first samples, which a
  // check reading only the buffer's start would see, never hold it.
  for (double clapAt : {2.5, 1.3, 3.62}) {
    SCOPED_TRACE(clapAt);
    std::vector<float> mic(RATE * 4, 0.0f);
    for (int i = 0; i < RATE / 20; ++i) mic[static_cast<size_t>(clapAt * RATE) + i] = (i % 2 ? 0.4f : -0.4f);
    StartAudio(WriteWav("clap.wav", mic, RATE));
    Rig r = MakeRods([](DRPrototype3D& d) {
      d.loudnessCap = 0.1f;
      d.updateStep = 0.995f;  // a check every 100th frame: at 1, 2, 3 and 4 s
    });
    std::vector<bool> heard;
    for (int check = 0; check < 4; ++check) {
      Frames(100);
      heard.push_back(r.indicator->color == BLUE);
    }
    const int expected = static_cast<int>(clapAt);  // the check after the clap
    for (int check = 0; check < 4; ++check) {
      EXPECT_EQ(heard[check], check == expected) << "check at " << check + 1 << " s";
    }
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
    EXPECT_FALSE(r.status->object()->activeSelf()) << "and does not also say it is listening";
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
    Runtime::Get().services().Get<ScreenOrientation>().Reset();
    UseMicrophone(0.5f);
    Rig r = MakeRods([&](DRPrototype3D& d) {
      d.listenForSound = listen;
      d.loudnessCap = 0.1f;
    });
    EXPECT_EQ(r.rods->currentTime, 0) << "start-up runs before the first frame";
    Frames(1);
    const ScreenOrientation& screen = Runtime::Get().services().Get<ScreenOrientation>();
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

TEST_F(DRPrototype3DTest, TheSqueakFadesByTimeAndAnOverlappingSqueakTakesOver) {
  StartAudio();
  Rig r = MakeRods([](DRPrototype3D& d) { d.listenForSound = false; });
  r.squeak->SetLoop(true);  // as in the scene
  rt().random().Queue(1.5);
  r.rods->StartPlaySqueak();
  EXPECT_TRUE(r.squeak->IsPlaying());
  EXPECT_NEAR(r.squeak->Position(), 1.5, 1e-3) << "from the drawn position";
  Frames(100);  // one second
  EXPECT_NEAR(r.squeak->volume(), DRPrototype3D::SQUEAK_FADE_IN, 1e-4) << "faded in by time";

  rt().random().Queue(0.5);
  r.rods->StartPlaySqueak();
  EXPECT_TRUE(r.squeak->IsPlaying());
  EXPECT_NEAR(r.squeak->Position(), 0.5, 1e-3) << "restarted at its own position";
  EXPECT_NEAR(r.squeak->volume(), DRPrototype3D::SQUEAK_FADE_IN, 1e-4) << "and still heard";
  Frames(100);
  EXPECT_NEAR(r.squeak->volume(), 2 * DRPrototype3D::SQUEAK_FADE_IN, 1e-4)
      << "one fade goes on, not two at once";
  // The rest of the fade-in to 0.75 (5.5 s), then the fade-out (0.075 s), then the stop.
  Frames(549);
  EXPECT_TRUE(r.squeak->IsPlaying());
  Frames(10);
  EXPECT_EQ(r.squeak->volume(), 0);
  EXPECT_FALSE(r.squeak->IsPlaying()) << "the last squeak ends the sound";
}

}  // namespace
}  // namespace gh::test
