// The reverb, measured on an impulse and on a tone.
#include <gtest/gtest.h>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/Reverb.h"
#include "platform/core/SceneObject.h"
#include "tests/audio/AudioTestSupport.h"

namespace gh::test {
namespace {

// Plays an impulse or a tone through a player, with or without a reverb on the same object, and
// measures the rendered output in time windows. The impulse is over after one sample, so what is
// heard later comes from the reverb alone. Renders within a test continue one timeline, so a sound
// or tail left from an earlier step would add to the next measurement.
constexpr int RATE = Mixer::SAMPLE_RATE;

class ReverbTest : public AudioTest {
 protected:
  // A player on a new object, with a Reverb at `level` on the object unless level < 0.
  AudioPlayer& NewPlayer(const std::vector<float>& mono, float level, Reverb** reverb = nullptr) {
    SceneObject& o = NewObject("Player" + std::to_string(++count_));
    // Level 0 still adds the component, which lets a reverb set to zero be compared with having
    // none.
    if (level >= 0) {
      Reverb& r = o.AddComponent<Reverb>();
      r.SetLevel(level);
      if (reverb) *reverb = &r;
    }
    AudioPlayer& p = o.AddComponent<AudioPlayer>();
    p.SetPlayOnCreate(false);
    p.SetClip(*AudioClip::FromSamples("clip", mono, 1, RATE));
    return p;
  }
  static std::vector<float> Impulse() {
    std::vector<float> x(RATE / 10, 0.0f);
    x[0] = 1.0f;
    return x;
  }
  // RMS of the left channel between two times.
  static float WindowRms(const std::vector<float>& stereo, double from, double to) {
    const auto left = Channel(stereo, 0);
    // The times must lie within the rendered length. For 0.05 to 0.3 s, the window starts at
    // sample 2400 and holds 12000.
    return Rms(left.data() + static_cast<size_t>(from * RATE),
               static_cast<size_t>((to - from) * RATE));
  }
  int count_ = 0;
};

TEST_F(ReverbTest, LevelZeroLeavesTheSignalDry) {
  const auto tone = Sine(300, 0.5, RATE);
  AudioPlayer& plain = NewPlayer(tone, -1);
  plain.Play();
  // Rendering 0.6 s lets the 0.5 s tone finish, so the second render holds only the other player
  // and can be compared sample for sample.
  const auto reference = Render(0.6);
  AudioPlayer& through = NewPlayer(tone, 0);
  through.Play();
  EXPECT_EQ(Render(0.6), reference);
}

TEST_F(ReverbTest, LevelFiveHundredLeavesADecayingTailAfterAnImpulse) {
  AudioPlayer& p = NewPlayer(Impulse(), 500);
  p.Play();
  const auto out = Render(3.0);
  const float early = WindowRms(out, 0.05, 0.3);
  const float middle = WindowRms(out, 0.8, 1.0);
  const float late = WindowRms(out, 2.0, 2.2);
  EXPECT_GT(early, 1e-3f) << "a clearly audible tail";
  EXPECT_GT(early, middle * 2);
  EXPECT_GT(middle, late * 2);
  EXPECT_GT(late, 0.0f);
  const auto left = Channel(out, 0), right = Channel(out, 1);
  EXPECT_NE(left, right) << "the tail is stereo";
  EXPECT_LE(Peak(out), 1.0f);
}

TEST_F(ReverbTest, LongerDecayAndHigherLevelGiveMoreTail) {
  struct Case {
    float level, decay;
  };
  std::vector<float> tails;
  for (Case c : {Case{500, 1.0f}, Case{500, 4.0f}, Case{100, 4.0f}}) {
    Reverb* r = nullptr;
    AudioPlayer& p = NewPlayer(Impulse(), c.level, &r);
    r->SetDecayTime(c.decay);
    p.Play();
    // Measured from 1 s on, long after the impulse, so the window holds only tail.
    tails.push_back(WindowRms(Render(2.0), 1.0, 1.5));
    // The object goes before the next case, or its tail would add to that measurement. Destroy
    // only marks it, and DestroyScheduled removes it; p and r must not be used afterwards.
    p.object()->SetActive(false);
    r->object()->Destroy();
    runtime_->DestroyScheduled();
  }
  EXPECT_GT(tails[1], tails[0] * 4) << "decay 4 s rings longer than 1 s";
  EXPECT_GT(tails[1], tails[2] * 3) << "level 500 is louder than level 100";
}

TEST_F(ReverbTest, SwitchingToZeroCutsTheTailAndBackStartsClean) {
  Reverb* r = nullptr;
  AudioPlayer& p = NewPlayer(Impulse(), 500, &r);
  p.Play();
  Render(0.2);
  r->SetLevel(0);
  EXPECT_EQ(r->level(), 0.0f);
  Render(0.02);  // fades out across one block
  EXPECT_EQ(Peak(Render(0.5)), 0.0f);
  r->SetLevel(500);
  // The 0.1 s clip ended long ago, so any sound here would be old tail kept inside the reverb.
  EXPECT_EQ(Peak(Render(0.5)), 0.0f) << "nothing left over from before";
  // Levels out of range are clamped: -3 becomes 0, and 1e9 becomes MAX_LEVEL.
  r->SetLevel(-3);
  EXPECT_EQ(r->level(), 0.0f);
  r->SetLevel(1e9f);
  EXPECT_EQ(r->level(), ReverbSettings::MAX_LEVEL);
}

}  // namespace
}  // namespace gh::test
