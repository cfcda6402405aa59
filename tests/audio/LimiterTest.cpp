// The mixer's output limiter, heard on the rendered output: normal levels pass untouched, an
// overload is turned down instead of clipped, and the turned-down level holds steady.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/OutputLimiter.h"
#include "platform/audio/Reverb.h"
#include "platform/core/SceneObject.h"
#include "tests/audio/AudioTestSupport.h"

namespace gh::test {
namespace {

constexpr int RATE = Mixer::SAMPLE_RATE;

class LimiterTest : public AudioTest {
 protected:
  AudioPlayer& Loop(const std::vector<float>& mono, float volume, SceneObject* on = nullptr) {
    SceneObject& o = on ? *on : NewObject("Player" + std::to_string(++count_));
    AudioPlayer& p = o.AddComponent<AudioPlayer>();
    p.SetPlayOnCreate(false);
    p.SetLoop(true);
    p.SetVolume(volume);
    p.SetClip(*AudioClip::FromSamples("clip", mono, 1, RATE));
    p.Play();
    return p;
  }
  // Peak of the left channel in consecutive windows of `seconds`.
  static std::vector<float> WindowPeaks(const std::vector<float>& stereo, double seconds) {
    const auto left = Channel(stereo, 0);
    const size_t n = static_cast<size_t>(seconds * RATE);
    std::vector<float> peaks;
    for (size_t at = 0; at + n <= left.size(); at += n) {
      float p = 0;
      for (size_t i = at; i < at + n; ++i) p = std::max(p, std::fabs(left[i]));
      peaks.push_back(p);
    }
    return peaks;
  }
  int count_ = 0;
};

TEST_F(LimiterTest, NormalLevelsPassUntouched) {
  // Three tones adding up to a peak just under the threshold.
  const auto a = Sine(220, 1.0, RATE, 0.3f), b = Sine(330, 1.0, RATE, 0.3f),
             c = Sine(550, 1.0, RATE, 0.25f);
  Loop(a, 1), Loop(b, 1), Loop(c, 1);
  const auto out = Channel(Render(1.0), 0);
  ASSERT_LT(Peak(out), OutputLimiter::THRESHOLD);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_FLOAT_EQ(out[i], a[i] + b[i] + c[i]) << "sample " << i;
  }
}

TEST_F(LimiterTest, AnOverloadIsTurnedDownSteadilyInsteadOfClipped) {
  // Three tones at full scale each (peaks near 3), a low one among them.
  Loop(Sine(60, 1.0, RATE, 1.0f), 1);
  Loop(Sine(440, 1.0, RATE, 1.0f), 1);
  Loop(Sine(1000, 1.0, RATE, 1.0f), 1);
  Render(0.5);  // settled
  const auto out = Render(2.0);
  EXPECT_LE(Peak(out), OutputLimiter::THRESHOLD + 1e-6f) << "no sample near full scale";
  const long flat = std::count_if(out.begin(), out.end(),
                                  [](float s) { return std::fabs(s) >= 0.999f; });
  EXPECT_EQ(flat, 0) << "no clipped (flattened) wave tops";
  // No pumping: the loudness over each 0.1 s is the same within 1 dB.
  const auto peaks = WindowPeaks(out, 0.1);
  const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
  EXPECT_GT(*low, *high * 0.89f) << "the level holds steady";
}

TEST_F(LimiterTest, ReverbSwitchedOnMidPlayStaysWithinFullScale) {
  SceneObject& o = NewObject("Portal");
  Reverb& reverb = o.AddComponent<Reverb>();
  Loop(Sine(180, 1.0, RATE, 0.9f), 1, &o);
  Render(0.5);
  reverb.SetLevel(500);
  const auto out = Render(3.0);
  EXPECT_LE(Peak(out), 1.0f);
  const long flat = std::count_if(out.begin(), out.end(),
                                  [](float s) { return std::fabs(s) >= 0.999f; });
  EXPECT_EQ(flat, 0) << "the reverb's swell is turned down, not clipped";
  EXPECT_GT(Rms(Channel(out, 0)), 0.2f) << "and still heard";
}

}  // namespace
}  // namespace gh::test
