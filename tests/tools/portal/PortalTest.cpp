// The portal: random starts of its sound and the reverb switch, heard in rendered audio.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Reverb.h"
#include "platform/core/RandomSource.h"
#include "platform/ui/TextLabel.h"
#include "tests/tools/rods/ToolTestRuntime.h"
#include "tools/portal/Portal.h"
#include "tools/portal/RegisterPortalComponents.h"

namespace gh::test {
namespace {

// The root mean square, summed in double so that long buffers lose little precision. Samples of
// 0.3 and -0.3 give 0.3, and an empty buffer gives 0 instead of a division by zero.
float RmsOf(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / x.size()));
}

class PortalTest : public ToolTestRuntime {
 protected:
  void SetUp() override {
    ToolTestRuntime::SetUp();
    RegisterPortalComponents();
    StartAudio();
  }
  void MakePortal(float reverbLevel) {
    SceneObject& o = NewObject("Portal");
    player = &o.AddComponent<AudioPlayer>();
    player->SetPlayOnCreate(false);
    player->SetLoop(true);
    filter = &o.AddComponent<Reverb>();
    filter->SetLevel(reverbLevel);
    portal = &o.AddComponent<Portal>();
    portal->reverb = filter;
    portal->portalLabel = &NewObject("PortalLabel").AddComponent<TextLabel>();
    portal->reverbLabel = &NewObject("ReverbLabel").AddComponent<TextLabel>();
    // Labels are activated before the portal, so they are ready when its start-up writes the OFF
    // texts.
    Activate(*portal->portalLabel->object());
    Activate(*portal->reverbLabel->object());
    Activate(o);
    // 4 s of a 220 Hz drone.
    std::vector<float> drone(48000 * 4);
    // 4 s at 220 Hz are 880 whole cycles, so the loop has no jump where it wraps round.
    for (size_t i = 0; i < drone.size(); ++i) drone[i] = 0.4f * std::sin(2 * M_PI * 220 * i / 48000.0);
    player->SetClip(*AudioClip::FromSamples("Drone", drone, 1, 48000));
    Frames(1);  // start-up finds the player
  }

  AudioPlayer* player = nullptr;
  Reverb* filter = nullptr;
  Portal* portal = nullptr;
};

TEST_F(PortalTest, EachStartBeginsAtANewRandomPositionAndAStopDoesNotResume) {
  MakePortal(0);
  ASSERT_EQ(portal->audioSource.get(), player);
  rt().random().Queue(2.5);
  portal->TogglePortal();
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_NEAR(player->Position(), 2.5, 1e-3);
  // Half a second of play moves the position from 2.5 to 3.0.
  Frames(50);
  portal->TogglePortal();
  EXPECT_FALSE(player->IsPlaying());
  // Queued after the stop, so it is the second opening that takes it.
  rt().random().Queue(1.0);
  portal->TogglePortal();
  EXPECT_NEAR(player->Position(), 1.0, 1e-3) << "not 3.0, where it stopped";
  EXPECT_EQ(rt().random().queuedCount(), 0u);
}

TEST_F(PortalTest, BothSwitchesShowWhetherTheyAreOn) {
  MakePortal(0);
  TextLabel& open = *portal->portalLabel;
  TextLabel& echo = *portal->reverbLabel;
  EXPECT_EQ(open.text, "Portal OFF");
  EXPECT_EQ(echo.text, "Reverb OFF");
  // Opening draws a start position; closing and the reverb switch need none.
  rt().random().Queue(0.0);
  portal->TogglePortal();
  EXPECT_EQ(open.text, "Portal ON");
  portal->ToggleReverb();
  EXPECT_EQ(echo.text, "Reverb ON");
  portal->TogglePortal();
  EXPECT_EQ(open.text, "Portal OFF");
  EXPECT_EQ(echo.text, "Reverb ON") << "the reverb stays set for the next opening";
  portal->ToggleReverb();
  EXPECT_EQ(echo.text, "Reverb OFF");
}

TEST_F(PortalTest, TheReverbSwitchTurnsAnyLevelOffAndOnlyZeroOnTo500) {
  struct Case {
    float scene;
    float first, second;
  };
  // The scene's own level is not remembered: 37 goes to 0 and then to 500, not back to 37.
  for (Case c : {Case{0, 500, 0}, Case{500, 0, 500}, Case{37, 0, 500}}) {
    SCOPED_TRACE(c.scene);
    MakePortal(c.scene);
    portal->ToggleReverb();
    EXPECT_EQ(filter->level(), c.first);
    portal->ToggleReverb();
    EXPECT_EQ(filter->level(), c.second);
    portal->object()->Destroy();
    Frames(1);
  }
}

TEST_F(PortalTest, WithTheReverbOnThePortalRingsOnAfterItStops) {
  // The dry run comes first, so no tail from the run with reverb can reach its check for silence.
  for (bool reverbOn : {false, true}) {
    SCOPED_TRACE(reverbOn ? "reverb on" : "dry");
    MakePortal(0);
    if (reverbOn) portal->ToggleReverb();
    rt().random().Queue(0.0);
    portal->TogglePortal();
    // One second of sound gives the reverb something to ring on with.
    Frames(100);
    portal->TogglePortal();
    Frames(1);
    // The player has stopped by now, so whatever is heard in these 0.2 s comes from the reverb.
    const float tail = RmsOf(audio_->RenderSeconds(0.2));
    if (reverbOn) {
      EXPECT_GT(tail, 0.005f) << "the hall's tail";
    } else {
      EXPECT_LT(tail, 1e-6f) << "silence right after the stop";
    }
    portal->object()->Destroy();
    Frames(100);
  }
}

}  // namespace
}  // namespace gh::test
