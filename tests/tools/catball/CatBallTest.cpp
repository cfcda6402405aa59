// The cat ball on the headless runtime: its timers under queued draws, and its videos played
// from clips the test encodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Log.h"
#include "platform/core/RandomSource.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/RawImage.h"
#include "tests/media/TestClip.h"
#include "tests/tools/rods/ToolTestRuntime.h"
#include "tools/catball/CatBall.h"
#include "tools/catball/RegisterCatBallComponents.h"

namespace gh::test {
namespace {

class CatBallTest : public ToolTestRuntime {
 protected:
  void SetUp() override {
    ToolTestRuntime::SetUp();
    RegisterCatBallComponents();
    StartAudio();
  }

  // The tool as its scene lays it out. Without `withVideos` the players have nothing to play.
  void MakeCatBall(bool withVideos) {
    // The root is activated last, after its children and all fields of the ball are set, so that
    // start-up finds everything wired.
    SceneObject& root = NewObject("CatBall");
    SceneObject& mask = NewObject("Mask", &root);
    mask.AddComponent<LayoutRect>();
    idleMask = &mask.AddComponent<ClippingMask>();
    // Player and surface are references to the fixture's pointers, so each call fills in the pair
    // that the tests use later.
    auto video = [&](const char* name, VideoPlayer*& player, VideoSurface*& surface) {
      SceneObject& o = NewObject(name, &mask);
      o.AddComponent<LayoutRect>();
      o.AddComponent<RawImage>();
      player = &o.AddComponent<VideoPlayer>();
      surface = &o.AddComponent<VideoSurface>();
      surface->player = player;
      Activate(o);
    };
    video("Base", basePlayer, baseSurface);
    video("State", statePlayer, stateSurface);
    alert = &NewObject("Alert", &root).AddComponent<AudioPlayer>();
    noise = &NewObject("Noise", &root).AddComponent<AudioPlayer>();
    for (AudioPlayer* p : {alert, noise}) {
      // With this off, a playing sound can only have been started by the ball.
      p->SetPlayOnCreate(false);
      // 48000 samples at 48000 Hz make one second of sound, as long as the ghost's stay set below.
      p->SetClip(*AudioClip::FromSamples("Tone", std::vector<float>(48000, 0.2f), 1, 48000));
      Activate(*p->object());
    }
    // The background noise has to outlast its one-second clip for as long as the tool is on.
    noise->SetLoop(true);
    Activate(mask);

    ball = &root.AddComponent<CatBall>();
    ball->basePlayer = basePlayer;
    ball->baseSurface = baseSurface;
    ball->statePlayer = statePlayer;
    ball->stateSurface = stateSurface;
    ball->idleMask = idleMask;
    ball->catBallAlert = alert;
    ball->catBallBGNoise = noise;
    // These bounds do not limit the tests: a queued draw is used as it is, so a wait of 0.05 or 5
    // works too.
    ball->minTimeTillGhost = 2;
    ball->maxTimeTillGhost = 4;
    ball->maxTimeGhostStays = 1;
    if (withVideos) {
      ClipSpec spec;  // 1 s at 10 pictures a second
      for (const char* name : {"intro", "exit", "base"}) {
        const auto path = scratch() / (std::string(name) + ".mp4");
        ASSERT_TRUE(WriteClip(path, spec).ok());
      }
      introUrl = (scratch() / "intro.mp4").string();
      exitUrl = (scratch() / "exit.mp4").string();
      ball->introVideoURL = introUrl;
      ball->exitVideoURL = exitUrl;
      basePlayer->SetLoop(true);
      ASSERT_TRUE(basePlayer->Open((scratch() / "base.mp4").string(), false).ok());
    }
    // Queued ahead of the activation so that start-up uses it up. A draw left in the queue would
    // be handed to the next wait and shift all that follow.
    rt().random().Queue(3);  // start-up's wait draw
    Activate(root);
    Frames(1);
  }
  // Frames until `done` (at most 1000); false when it never came.
  template <class F>
  bool FramesUntil(F done) {
    // At 0.01 s a frame this is 10 s of simulated time, ample for clips of 1 s.
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      Frames(1);
    }
    return done();
  }
  bool LogHas(const std::string& text) {
    for (const LogLine& l : Log::TakeLines()) {
      // The whole line must match; one that only contains the text does not count.
      if (l.text == text) return true;
    }
    return false;
  }

  // Each MakeCatBall replaces these pointers. Between destroying a ball and making the next one
  // they must not be used.
  CatBall* ball = nullptr;
  VideoPlayer* basePlayer = nullptr;
  VideoPlayer* statePlayer = nullptr;
  VideoSurface* baseSurface = nullptr;
  VideoSurface* stateSurface = nullptr;
  ClippingMask* idleMask = nullptr;
  AudioPlayer* alert = nullptr;
  AudioPlayer* noise = nullptr;
  std::string introUrl, exitUrl;
};

TEST_F(CatBallTest, TheWaitEndsAtZeroAndTheStayOnlyBelowZero) {
  struct Case {
    const char* name;
    double wait;  // the drawn wait
    float stay;
    int alertFrom, alertUntil;  // first and last frame of the alert after TurnOn
  };
  // The frame step is 0.01: a wait of 0.01 reaches exactly 0 in the first frame, a stay of 0.01
  // is exactly 0 after one frame and ends only in the next.
  const Case cases[] = {
      {"both wait bounds 0", 0, 0.5f, 1, 51},
      {"a wait reaching exactly 0", 0.01, 0.5f, 1, 51},
      {"a stay of 0 ends on its first frame", 0.05, 0, 5, 5},
      {"a stay reaching exactly 0 goes on", 0.05, 0.01f, 5, 6},
  };
  // Traced for a wait of 0 and a stay of 0.5: the alert begins in frame 1, which does not yet
  // count down. Frames 2 to 51 take off 0.01 each and reach 0, and frame 52 goes below zero and
  // ends it, so frames 1 to 51 show the alert.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCatBall(false);
    // Set before TurnOn, which copies this value into the running stay time.
    ball->maxTimeGhostStays = c.stay;
    rt().random().Queue(c.wait);
    ball->TurnOn();
    std::vector<int> alertFrames;
    // 80 frames cover the longest alert, up to frame 51, and the next wait of 5 s would need 500,
    // so a second alert in this span is an error.
    for (int frame = 1; frame <= 80; ++frame) {
      rt().random().Queue(5);  // the next wait, drawn when an alert ends
      Frames(1);
      // Either sign of an alert records the frame, and the line below reports a frame where only
      // one of them is present.
      if (ball->alertIsOn || !idleMask->enabled()) alertFrames.push_back(frame);
      if (ball->alertIsOn != !idleMask->enabled()) ADD_FAILURE() << "mask and alert disagree";
      // Most frames draw nothing. Taking the unused value out again keeps the queue from growing
      // by one each frame.
      if (rt().random().queuedCount() == 1) rt().random().Range(0.0f, 1.0f);
    }
    // Stops here when no alert came, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(alertFrames.empty());
    EXPECT_EQ(alertFrames.front(), c.alertFrom);
    EXPECT_EQ(alertFrames.back(), c.alertUntil);
    EXPECT_EQ(static_cast<int>(alertFrames.size()), c.alertUntil - c.alertFrom + 1)
        << "one alert: no new one starts while one is in progress";
    // A ball left alive would go on running in the next case and could take its queued draws.
    ball->object()->Destroy();
    Frames(1);
  }
}

TEST_F(CatBallTest, SwitchedOffDuringAnAlertItSpendsTheNextStaySilentlyInTheAlert) {
  MakeCatBall(false);
  rt().random().Queue(0.05);
  ball->TurnOn();
  EXPECT_TRUE(noise->IsPlaying());
  // Five frames use up the wait of 0.05, so the alert has just begun.
  Frames(5);
  ASSERT_TRUE(ball->alertIsOn);
  EXPECT_TRUE(alert->IsPlaying());
  // Takes 0.2 off the stay of 1, so switching off falls well inside the alert.
  Frames(20);
  ball->TurnOff();
  EXPECT_FALSE(alert->IsPlaying());
  EXPECT_FALSE(noise->IsPlaying());
  EXPECT_TRUE(ball->alertIsOn) << "switching off leaves the alert state";
  EXPECT_FALSE(idleMask->enabled());
  const float staying = ball->ghostStayTime;
  Frames(30);
  EXPECT_EQ(ball->ghostStayTime, staying) << "no counting while off";

  rt().random().Queue(2.5);  // TurnOn's wait draw
  ball->TurnOn();
  EXPECT_TRUE(idleMask->enabled());
  EXPECT_EQ(ball->ghostStayTime, 1.0f) << "reset to maxTimeGhostStays";
  // 100 steps of 0.01 bring the stay of 1 down to about zero but not below, so the alert state
  // lasts through all of them and ends with the single frame run further down.
  Frames(100);
  EXPECT_TRUE(ball->alertIsOn) << "the whole stay in the alert state";
  EXPECT_FALSE(alert->IsPlaying()) << "without sound";
  EXPECT_TRUE(idleMask->enabled()) << "and with the mask on";
  // Queued only now, so the new wait must be drawn in exactly the next frame.
  rt().random().Queue(3.5);
  Frames(1);
  EXPECT_FALSE(ball->alertIsOn);
  EXPECT_EQ(ball->waitTime, 3.5f) << "a new wait is drawn";
  EXPECT_EQ(rt().random().queuedCount(), 0u);
}

TEST_F(CatBallTest, TheStatePlayerAlwaysHoldsTheNextTransition) {
  MakeCatBall(true);
  const RawImage& ballPicture = *baseSurface->object()->GetComponent<RawImage>();
  EXPECT_TRUE(baseSurface->enabled()) << "the ball is in sight while off";
  EXPECT_FLOAT_EQ(ballPicture.color.r, CatBall::OFF_SHADE) << "dark";
  EXPECT_FALSE(stateSurface->enabled());
  EXPECT_EQ(statePlayer->url, introUrl);
  ASSERT_TRUE(FramesUntil([&] { return basePlayer->IsPlaying(); }))
      << "the base video plays once ready, also while the tool is off";

  ball->TurnOn();
  EXPECT_TRUE(stateSurface->enabled());
  EXPECT_TRUE(baseSurface->enabled());
  EXPECT_FLOAT_EQ(ballPicture.color.r, 1.0f) << "lit while on";
  // A hidden state surface is the sign that the transition has ended. At that moment the ball
  // loads the next clip by its switch: the exit when on, the intro when off.
  ASSERT_TRUE(FramesUntil([&] { return !stateSurface->enabled(); })) << "the intro finished";
  EXPECT_TRUE(LogHas(CatBall::STATE_DONE_LINE));
  EXPECT_EQ(statePlayer->url, exitUrl) << "on: the exit comes next";

  ball->TurnOff();
  EXPECT_TRUE(stateSurface->enabled());
  EXPECT_TRUE(baseSurface->enabled());
  EXPECT_FLOAT_EQ(ballPicture.color.r, CatBall::OFF_SHADE) << "dark again";
  EXPECT_NE(baseSurface->object()->GetComponent<RawImage>()->pixels(), nullptr)
      << "its last picture stays";
  EXPECT_FALSE(basePlayer->IsPlaying());
  ASSERT_TRUE(FramesUntil([&] { return !stateSurface->enabled(); }));
  EXPECT_EQ(statePlayer->url, introUrl);

  // Switched off before the intro has finished: the intro plays on and is loaded again.
  rt().random().Queue(3);
  ball->TurnOn();
  // 0.2 s into a clip of 1 s, so TurnOff comes while the intro is still playing.
  Frames(20);
  ball->TurnOff();
  EXPECT_TRUE(stateSurface->enabled()) << "the intro goes on, shown";
  ASSERT_TRUE(FramesUntil([&] { return !stateSurface->enabled(); }));
  EXPECT_EQ(statePlayer->url, introUrl) << "no exit video for that cycle";
}

}  // namespace
}  // namespace gh::test
