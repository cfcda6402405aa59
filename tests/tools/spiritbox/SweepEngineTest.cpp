// The sweep engine: its start, its beat of jumps, direction, track alternation, the frequency
// display and the resume after its object was switched off.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/spiritbox/SpiritBoxFixture.h"

namespace gh::test {
namespace {

using SweepEngineTest = SpiritBoxTest;

TEST_F(SweepEngineTest, StartsOnAm1AndJumpsOnTheFirstFrame) {
  Queue({1.0, 2.0});  // creation: AM1's offset; first frame: Play("AM1")'s position
  SoundManager& sm = Build();
  EXPECT_EQ(sm.currTrack, 1);
  EXPECT_TRUE(Player(sm, 1).IsPlaying());
  EXPECT_FALSE(Player(sm, 0).IsPlaying());
  EXPECT_FLOAT_EQ(Player(sm, 1).pitch(), 1.0f);  // speed 3.3 plays at the track's own rate
  // The drawn offset of 1.0 plus one second.
  EXPECT_NEAR(Position(sm), 2.0, 1e-6);          // the enable step's one-second jump

  Frames(1);
  EXPECT_NEAR(Position(sm), 2.1, 1e-5);  // restarted at 2.0 and jumped 5 s / 50
  EXPECT_EQ(sm.currentTrackName, "AM1");
  EXPECT_FLOAT_EQ(sm.timer, 0.1f);
  EXPECT_EQ(frequency_->text, "1041");  // 2.1 / 5 of the band: 491 + 550
  EXPECT_EQ(band_->text, "AM");
  EXPECT_EQ(speed_->text, "Spd: 3.3");

  Frames(5);  // 0.05 s of the 0.1 s interval: no jump yet
  EXPECT_NEAR(Position(sm), 2.1, 1e-5);
  // Eleven frames since the last jump. Ten steps of 0.01 s do not quite use up the 0.1 s, so the
  // jump comes at the eleventh.
  Frames(6);
  EXPECT_NEAR(Position(sm), 2.2, 1e-5);
}

TEST_F(SweepEngineTest, ALongFrameMakesOneJumpAndRestartsTheInterval) {
  // Replaces the runtime made by SetUp(). It has to come before Queue(), because the queued draws
  // belong to the runtime and would be lost with the old one.
  Start(1.0);  // every frame is ten jump intervals long
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  for (double expected : {2.1, 2.2, 2.3}) {
    Frames(1);
    EXPECT_NEAR(Position(sm), expected, 1e-5);
    // The 0.9 s by which the frame overshot is dropped: the timer starts again at the full
    // interval and no missed jumps are made up.
    EXPECT_FLOAT_EQ(sm.timer, 0.1f);
  }
}

TEST_F(SweepEngineTest, BackwardSweepJumpsBackAndTheFrequencyFalls) {
  Queue({1.0, 4.0});
  SoundManager& sm = Build(3.3f, false);
  EXPECT_FLOAT_EQ(Player(sm, 1).pitch(), -1.0f);
  Frames(1);
  EXPECT_NEAR(Position(sm), 3.9, 1e-5);
  // The 5 s track spans 1170 units of the AM band, so each jump of 0.1 s lowers the frequency by
  // about 23.4.
  float last = sm.currentFrequency;
  for (int i = 0; i < 5; ++i) {
    Frames(11);  // 0.1 s of 0.01 s frames ends at the eleventh
    EXPECT_LT(sm.currentFrequency, last) << "after " << (i + 1) * 11 << " more frames";
    last = sm.currentFrequency;
  }
  // Five jumps of 0.1 s back from 3.9.
  EXPECT_NEAR(Position(sm), 3.4, 1e-5);
}

TEST_F(SweepEngineTest, JumpsFollowTheSignOfThePitch) {
  struct Case {
    float pitch;
    double expected;
  };
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  // Only the sign of the pitch matters, not its size: 1.5 and 1.0 both move forward by the full
  // second. A pitch of 0 counts as backward, so 2.0 becomes 1.0.
  for (Case c : {Case{1.5f, 3.0}, Case{-0.5f, 1.0}, Case{0.0f, 1.0}}) {
    Player(sm, 1).SetPosition(2.0);
    Player(sm, 1).SetPitch(c.pitch);
    sm.Skip(1.0f);
    EXPECT_NEAR(Position(sm), c.expected, 1e-6) << "pitch " << c.pitch;
  }
  // 4.5 + 1.0 is 5.5, which is 0.5 on the 5 s track.
  Player(sm, 1).SetPosition(4.5);
  Player(sm, 1).SetPitch(1.0f);
  sm.Skip(1.0f);
  EXPECT_NEAR(Position(sm), 0.5, 1e-6) << "a jump past the end wraps into the track";
}

TEST_F(SweepEngineTest, PlayNextAlternatesAndAppliesTheSpeed) {
  struct Case {
    int from;
    int to;
  };
  Queue({1.0, 2.0});
  SoundManager& sm = Build(6.6f, false);
  Frames(1);
  // PlayNext() goes from 0 to 1 and from 1 to 0; the number 5, which names no track, also leads to
  // 0.
  for (Case c : {Case{1, 0}, Case{0, 1}, Case{5, 0}}) {
    sm.currTrack = c.from;
    // currTrack was just overwritten and may not name the track that is really playing, so the
    // sound is stopped before the next track starts.
    sm.StopAudio();
    Queue({0.75});
    sm.PlayNext();
    EXPECT_EQ(sm.currTrack, c.to) << "from " << c.from;
    EXPECT_TRUE(Player(sm, c.to).IsPlaying());
    EXPECT_FALSE(Player(sm, 1 - c.to).IsPlaying());
    EXPECT_NEAR(Position(sm), 0.75, 1e-6);
    // Speed 6.6 is twice the natural 3.3, and the sweep runs backwards.
    EXPECT_FLOAT_EQ(Player(sm, c.to).pitch(), -2.0f);
    // A jump is a fiftieth of the track: 10 s / 50 = 0.2 and 5 s / 50 = 0.1.
    EXPECT_FLOAT_EQ(sm.scrubDivider, c.to == 0 ? 0.2f : 0.1f);
  }
}

TEST_F(SweepEngineTest, PlayByNameKeepsThePitchAndRecordsUnknownNames) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  Frames(1);
  // A pitch that no speed setting gave. Play() must leave it alone, whereas PlayNext() sets the
  // pitch from the speed.
  Player(sm, 0).SetPitch(0.5f);
  Queue({7.0});
  sm.Play("FM1");
  EXPECT_EQ(sm.currTrack, 0);
  EXPECT_FLOAT_EQ(sm.scrubDivider, 0.2f);
  EXPECT_FLOAT_EQ(Player(sm, 0).pitch(), 0.5f);
  EXPECT_NEAR(Position(sm), 7.0, 1e-6);

  // An unknown name is only recorded; the track and its jump length stay those of FM1.
  sm.Play("Shortwave");
  EXPECT_EQ(sm.currentTrackName, "Shortwave");
  EXPECT_EQ(sm.currTrack, 0);
  EXPECT_FLOAT_EQ(sm.scrubDivider, 0.2f);
  EXPECT_EQ(runtime_->random().queuedCount(), 0u);

  // A later enabling plays the band's own track again, whatever name was played last.
  radio_->SetActive(false);
  Queue({2.0});
  radio_->SetActive(true);
  Frames(1);
  EXPECT_EQ(sm.currentTrackName, "AM1");
  EXPECT_FALSE(Player(sm, 0).IsPlaying());
  EXPECT_TRUE(Player(sm, 1).IsPlaying());
}

TEST_F(SweepEngineTest, SwitchedOffItIsSilentAndComesBackOnItsBand) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  Frames(1);
  EXPECT_GT(Rms(Render(0.05)), 0.1f);

  radio_->SetActive(false);
  // The players stop with the switch itself, before another frame runs.
  EXPECT_FALSE(Player(sm, 0).IsPlaying());
  EXPECT_FALSE(Player(sm, 1).IsPlaying());
  EXPECT_EQ(Rms(Render(0.05)), 0.0f);
  Frames(3);

  // Coming back takes a single draw, unlike the first start, which draws again in its first frame.
  // That one frame is also too short for a jump, so the position is exactly 3.0 + 1.0.
  Queue({3.0});
  radio_->SetActive(true);
  Frames(1);
  EXPECT_TRUE(Player(sm, 1).IsPlaying());
  EXPECT_NEAR(Position(sm), 4.0, 1e-5);  // a fresh point, then one second on
  EXPECT_GT(Rms(Render(0.05)), 0.1f);
}

TEST_F(SweepEngineTest, FrequencyLabelFormats) {
  struct Case {
    bool am;
    float scrub;  // of a 10 s track
    float frequency;
    const char* shown;
  };
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  for (Case c : {Case{true, 0.0f, 550, "550"}, Case{true, 5.0f, 1135, "1135"},
                 Case{true, 9.999f, 1719, "1719"}, Case{true, 10.0f, 1720, "1720"},
                 Case{false, 0.0f, 88, "88"}, Case{false, 5.0f, 98, "98"},
                 Case{false, 10.0f, 108, "108"}, Case{false, 0.25f, 88.5f, "88.5"},
                 Case{false, 0.123f, 88.246f, "88.25"}, Case{false, 5.9995f, 99.999f, "100"}}) {
    sm.isAM = c.am;
    sm.setFrequency(c.scrub, 10.0f);
    EXPECT_NEAR(sm.currentFrequency, c.frequency, 1e-3) << c.shown;
    EXPECT_EQ(frequency_->text, c.shown);
  }
}

TEST_F(SweepEngineTest, BandAndSpeedLabels) {
  Queue({1.0, 2.0});
  SoundManager& sm = Build();
  // The label setters write at once, so no frame has to run before the text is checked.
  sm.setBandDisplay(false);
  EXPECT_EQ(band_->text, "FM");
  sm.setBandDisplay(true);
  EXPECT_EQ(band_->text, "AM");
  for (auto [rate, shown] : {std::pair{3.0f, "Spd: 3"}, std::pair{2.5f, "Spd: 2.5"},
                             std::pair{12.0f, "Spd: 12"}}) {
    sm.scrubRate = rate;
    sm.setScrubDisplay();
    EXPECT_EQ(speed_->text, shown);
  }
}

}  // namespace
}  // namespace gh::test
