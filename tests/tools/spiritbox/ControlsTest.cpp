// The spirit box's controls: speed and volume steps, band switch, direction pictures, the tool
// switch with its more-info pause, and the alternative sweep timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "tests/tools/spiritbox/SpiritBoxFixture.h"
#include "tools/spiritbox/ButtonController.h"
#include "tools/spiritbox/RadioFrequency.h"
#include "tools/spiritbox/SpiritBoxGraphics.h"
#include "tools/spiritbox/SpiritBoxToggle.h"

namespace gh::test {
namespace {

// Adds a button panel to the sweep engine of the base fixture. The tests call the panel's handlers
// directly, as a button press would, and check the engine, the players and the labels.
class ControlsTest : public SpiritBoxTest {
 protected:
  // The panel is live as soon as it is created, and its fields are filled afterwards, before any
  // frame has run. `sm` must outlive the panel's use.
  ButtonController& Panel(SoundManager& sm, int defaultRate, int maxRate) {
    auto& panel = scene_->CreateRoot("Panel").AddComponent<ButtonController>();
    panel.sm = &sm;
    panel.defaultScrubRate = defaultRate;
    panel.maxScrub = maxRate;
    return panel;
  }
  static Sprite Picture(const char* name) { return *Sprite::Named(name); }
};

TEST_F(ControlsTest, SpeedButtonCyclesUpToTheMaximumThenBackToTheDefault) {
  struct Case {
    float start;
    std::vector<float> presses;
  };
  // Build() takes the first value. The second is meant for the engine's first frame, which this
  // test never runs.
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  ButtonController& panel = Panel(sm, 1, 7);
  // Below the maximum a press adds 1, otherwise it goes to the default. So 6.5 still steps, to
  // 7.5, past the maximum of 7, and 9 falls straight back to 1.
  for (const Case& c : {Case{3, {4, 5, 6, 7, 1, 2}}, Case{7, {1}}, Case{9, {1, 2}},
                        Case{6.5f, {7.5f, 1}}}) {
    sm.scrubRate = c.start;
    for (float expected : c.presses) {
      panel.changeScrubRate();
      ASSERT_FLOAT_EQ(sm.scrubRate, expected) << "from " << c.start;
      char shown[32];
      std::snprintf(shown, sizeof shown, "Spd: %g", expected);
      EXPECT_EQ(speed_->text, shown);
      // A speed of 3.3 is the track's natural rate: speed 7 gives a pitch of about 2.12.
      EXPECT_FLOAT_EQ(Player(sm, 1).pitch(), expected / 3.3f);
    }
  }
}

TEST_F(ControlsTest, NewSpeedTakesEffectAtTheNextJump) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build(3.3f);
  ButtonController& panel = Panel(sm, 1, 7);
  Frames(1);  // jumped; next jump in 0.1 s
  // One below the maximum, so that a single press lands on 7.
  sm.scrubRate = 6.0f;
  panel.changeScrubRate();  // 7: 0.33 / 7 between jumps from the next jump on
  EXPECT_FLOAT_EQ(sm.timer, 0.1f);
  // The wait already running keeps its 0.1 s and ends at the eleventh frame of 0.01 s. Only then
  // is the interval worked out from the new speed, 0.33 / 7 or about 0.047 s.
  Frames(11);
  EXPECT_NEAR(sm.timer, 0.33f / 7, 1e-6);
}

TEST_F(ControlsTest, VolumeStepsStopAtTheirLimits) {
  struct Case {
    float start;
    bool up;
    int steps;
    float lowest, highest;  // where the last permitted step lands
  };
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  ButtonController& panel = Panel(sm, 1, 7);
  // Float rounding decides the number of steps down. Nine steps from 1.0 land at 0.1 or a hair
  // under, where the next press is refused. Four steps from 0.5 land a hair above it, so a fifth
  // is taken and leaves a tiny volume that is still positive.
  for (Case c : {Case{1.0f, false, 9, 0.0999f, 0.1f}, Case{0.5f, false, 5, 0.0f, 1e-6f},
                 Case{0.5f, true, 5, 1.0f, 1.0f}, Case{1.0f, true, 0, 1.0f, 1.0f}}) {
    audio_->SetOutputVolume(c.start);
    int steps = 0;
    // More presses than the longest run of nine steps, so every case reaches its limit.
    for (int press = 0; press < 20; ++press) {
      const float before = audio_->outputVolume();
      c.up ? panel.increaseVolume() : panel.decreaseVolume();
      if (audio_->outputVolume() != before) ++steps;
    }
    const float last = audio_->outputVolume();
    EXPECT_EQ(steps, c.steps) << "from " << c.start << (c.up ? " up" : " down");
    EXPECT_GE(last, c.lowest) << "from " << c.start;
    EXPECT_LE(last, c.highest) << "from " << c.start;
    if (!c.up) {
      EXPECT_GT(last, 0.0f) << "the lowest step never mutes";
    }
  }
}

TEST_F(ControlsTest, VolumeScalesWhatIsHeardAndIsShown) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  ButtonController& panel = Panel(sm, 1, 7);
  TextLabel& shown = NewLabel("Volume");
  panel.volumeDisplay = &shown;
  Frames(1);
  EXPECT_EQ(shown.text, "Vol 10");
  // The reference level at volume 1.0, taken before any step.
  const float full = Rms(Render(0.1));
  for (int i = 0; i < 5; ++i) panel.decreaseVolume();
  EXPECT_EQ(shown.text, "Vol 5");
  // One step up and one down lead back to 0.5, which is why half the reference level is expected
  // below.
  panel.increaseVolume();
  EXPECT_EQ(shown.text, "Vol 6");
  panel.decreaseVolume();
  Render(0.05);  // the output glides to a new volume within a block
  EXPECT_NEAR(Rms(Render(0.1)) / full, 0.5f, 0.02f);
}

TEST_F(ControlsTest, BandSwitchAlternatesTheTrackAndFlipsFlagAndLabelTogether) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  sm.isAM = true;
  ButtonController& panel = Panel(sm, 1, 7);
  Frames(1);
  const int tracks[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    const bool wasAM = sm.isAM;
    // The position at which the newly chosen track starts; each switch draws one.
    Queue({0.5});
    panel.switchFrequencyType();
    EXPECT_EQ(sm.currTrack, tracks[i]);
    EXPECT_TRUE(Player(sm, tracks[i]).IsPlaying());
    EXPECT_FALSE(Player(sm, 1 - tracks[i]).IsPlaying());
    EXPECT_EQ(sm.isAM, !wasAM);
    EXPECT_EQ(band_->text, wasAM ? "FM" : "AM");
    // The three frames of this loop use 0.03 s of the 0.1 s between jumps, so no jump moves the
    // track away from 0.5 s before the final frequency check.
    Frames(1);
  }
  // The last switch went to FM on FM1 at 0.5 s, and the frequency followed the next frame.
  EXPECT_EQ(frequency_->text, "89");  // 0.5 / 10 of 88..108
}

TEST_F(ControlsTest, TrackPitchBandAndFrequencyAgreeAcrossPowerCycles) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build(3.0f);
  ButtonController& panel = Panel(sm, 1, 7);
  Frames(1);
  Queue({0.5});
  // Moves from AM1 to FM1, so the state that has to survive differs from the one Build() set up.
  panel.switchFrequencyType();  // FM
  while (sm.scrubRate < 7) panel.changeScrubRate();
  panel.sweepBackwards();
  // Switched off and on (the power switch, or the description card over the tool).
  for (int cycle = 0; cycle < 2; ++cycle) {
    // A resume that alternated the tracks would come back on the AM track in one of the two
    // cycles.
    SCOPED_TRACE(cycle);
    radio_->SetActive(false);
    Frames(2);
    // The start position drawn when the engine is enabled again.
    Queue({5.0});
    radio_->SetActive(true);
    Frames(2);
    EXPECT_EQ(sm.currTrack, 0) << "the FM track plays under the FM label";
    EXPECT_TRUE(Player(sm, 0).IsPlaying());
    EXPECT_FALSE(Player(sm, 1).IsPlaying());
    EXPECT_EQ(band_->text, "FM");
    EXPECT_EQ(speed_->text, "Spd: 7");
    EXPECT_FLOAT_EQ(Player(sm, 0).pitch(), -7 / 3.3f) << "at speed 7, backwards";
    // The AM band begins at 550, so a frequency worked out for the wrong band falls outside these
    // limits.
    const float frequency = std::stof(frequency_->text);
    EXPECT_GE(frequency, 88.0f);
    EXPECT_LE(frequency, 108.0f) << "an FM frequency";
  }
  Queue({0.5});
  panel.switchFrequencyType();
  EXPECT_EQ(band_->text, "AM");
  EXPECT_EQ(sm.currTrack, 1) << "the next band press puts the AM track under the AM label";
  EXPECT_TRUE(Player(sm, 1).IsPlaying());
}

TEST_F(ControlsTest, DirectionPicturesSwapOncePerChangeOfDirection) {
  struct Step {
    const char* key;
    const char* forward;
    const char* backward;
  };
  auto& graphics = scene_->CreateRoot("Graphics").AddComponent<SpiritBoxGraphics>();
  graphics.whiteButtonOnSprite = Picture("WhiteOn");
  graphics.whiteButtonOffSprite = Picture("WhiteOff");
  graphics.redButtonOnSprite = Picture("RedOn");
  graphics.redButtonOffSprite = Picture("RedOff");
  auto& fwd = scene_->CreateRoot("Fwd").AddComponent<Image>();
  auto& rev = scene_->CreateRoot("Rev").AddComponent<Image>();
  // The pictures start out showing forward, so the first step asks for the direction already shown
  // and must change nothing.
  fwd.sprite = Picture("WhiteOn");
  rev.sprite = Picture("RedOff");
  graphics.sweepFwdImage = &fwd;
  graphics.sweepRevImage = &rev;
  // The repeated "rev" checks that the pictures follow the key: swapping them on every call would
  // light the forward button again.
  for (Step s : {Step{"fwd", "WhiteOn", "RedOff"}, Step{"rev", "WhiteOff", "RedOn"},
                 Step{"rev", "WhiteOff", "RedOn"}, Step{"fwd", "WhiteOn", "RedOff"},
                 Step{"rev", "WhiteOff", "RedOn"}}) {
    graphics.ToggleSweepBtnImages(s.key);
    EXPECT_EQ(graphics.lastButtonClickedStr, s.key);
    EXPECT_EQ(fwd.sprite.name(), s.forward) << "after " << s.key;
    EXPECT_EQ(rev.sprite.name(), s.backward) << "after " << s.key;
  }
}

// Adds the power switch with one working part of each kind: the engine's object, a button and its
// cover.
class ToolSwitchTest : public ControlsTest {
 protected:
  // The base SetUp() must come first, as Build() needs its runtime and scene. No draws are queued,
  // because these tests check loudness and never a track's position.
  void SetUp() override {
    ControlsTest::SetUp();
    sm_ = &Build();
    // The scene starts with the working parts off and the covers over the controls.
    radio_->SetActive(false);
    button_ = &scene_->CreateRoot("Speed").AddComponent<Button>();
    button_->SetInteractable(false);
    cover_ = &scene_->CreateRoot("Cover");
    toggle_ = &scene_->CreateRoot("Power").AddComponent<SpiritBoxToggle>();
    toggle_->toDisable = {radio_};
    toggle_->buttons = {button_};
    toggle_->buttonCovers = {cover_};
  }
  // The working parts are on: the engine's object active and heard, the button usable and
  // uncovered; or all of that off.
  void ExpectParts(bool on, const char* when) {
    EXPECT_EQ(toggle_->isToolOn, on) << when;
    EXPECT_EQ(radio_->activeSelf(), on) << when;
    EXPECT_EQ(button_->interactable(), on) << when;
    EXPECT_EQ(cover_->activeSelf(), !on) << when;
    // Gives the engine one frame to act on the switch before its sound is measured.
    Frames(1);
    // The tones have an amplitude of 0.4, an RMS of about 0.28, so 0.1 separates playing from
    // silence.
    EXPECT_EQ(Rms(Render(0.05)) > 0.1f, on) << when;
  }
  SoundManager* sm_ = nullptr;
  Button* button_ = nullptr;
  SceneObject* cover_ = nullptr;
  SpiritBoxToggle* toggle_ = nullptr;
};

TEST_F(ToolSwitchTest, PowerShowsTheWorkingPartsAndMoreInfoPausesThem) {
  ExpectParts(false, "at start");
  toggle_->TurnOn();
  EXPECT_TRUE(toggle_->isOn);
  ExpectParts(true, "after power on");

  // Three flags are involved: isOn is the state of the power button, isToolOn that of the working
  // parts, and shouldTurnBackOn remembers that more info paused a running tool. Only the first
  // stays set here.
  toggle_->OnGoToMoreInfo();
  EXPECT_TRUE(toggle_->isOn) << "the power button still shows on";
  EXPECT_TRUE(toggle_->shouldTurnBackOn);
  ExpectParts(false, "with more info open");

  toggle_->ExitMoreInfo();
  EXPECT_FALSE(toggle_->shouldTurnBackOn);
  ExpectParts(true, "after more info closed");

  // The flag was cleared by the first close, so there is nothing left to resume.
  toggle_->ExitMoreInfo();  // not paused: nothing
  ExpectParts(true, "after a second close");

  toggle_->TurnOff();
  EXPECT_FALSE(toggle_->isOn);
  ExpectParts(false, "after power off");
}

TEST_F(ToolSwitchTest, MoreInfoWhileOffLeavesEverythingOff) {
  // With the tool off no resume is noted, so closing more info cannot switch on a tool the user
  // had left off.
  toggle_->OnGoToMoreInfo();
  EXPECT_FALSE(toggle_->shouldTurnBackOn);
  ExpectParts(false, "with more info open");
  toggle_->ExitMoreInfo();
  ExpectParts(false, "after more info closed");
  EXPECT_FALSE(toggle_->isOn);
}

// The engine's own interval becomes 1000 / 3.3, about 303 s, so after the first frame only the
// alternative timer moves the track. It waits 0.33 / 3.3 = 0.1 s between jumps.
TEST_F(ControlsTest, AlternativeTimerJumpsTheEngineByItsOwnDivider) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  sm.SkipDelay = 1000.0f;  // the engine jumps on its first frame only
  auto& timer = scene_->CreateRoot("AltTimer").AddComponent<RadioFrequency>();
  timer.scrubRate = 3.3f;
  timer.SkipDelay = 0.33f;
  Frames(1);
  EXPECT_NEAR(Position(sm), 2.1, 1e-5) << "its own first jump moved the track by 0";
  // The divider is the length of a jump in seconds. One interval passes in the eleven frames
  // below, taking the track from 2.1 to 2.6.
  timer.setScrubDivider(0.5f);
  Frames(11);
  EXPECT_NEAR(Position(sm), 2.6, 1e-5);
  EXPECT_NEAR(sm.timer, 1000.0f / 3.3f - 0.11f, 1e-3);
  timer.setBandDisplay(true);  // its labels are its own: none configured here
  EXPECT_EQ(band_->text, "AM");

  // The track change goes from AM1 to FM1 and takes its start position from this draw.
  Queue({0.25});
  timer.changeTrack();
  EXPECT_EQ(sm.currTrack, 0);
  EXPECT_NEAR(Position(sm), 0.25, 1e-6);
}

}  // namespace
}  // namespace gh::test
