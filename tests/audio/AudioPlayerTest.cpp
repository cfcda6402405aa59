// Audio players measured on the mixer's rendered output.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Mixer.h"
#include "platform/core/SceneObject.h"
#include "tests/audio/AudioTestSupport.h"

namespace gh::test {
namespace {

// The tests count output frames with this rate: at 48 kHz, 0.1 s of rendering is 4800 frames, the
// length of the ramps below.
constexpr int RATE = Mixer::SAMPLE_RATE;

// The clip is mono, and `rate` is its own sample rate, which may differ from the mixer's.
ClipHandle MakeClip(const std::vector<float>& mono, int rate = RATE, std::string name = "test") {
  auto clip = AudioClip::FromSamples(std::move(name), mono, 1, rate);
  EXPECT_TRUE(clip.ok()) << clip.message();
  return *clip;
}

// A ramp from -0.5 up to 0.5 with a small wobble: every sample differs from its neighbours, so
// order and offsets show in the output.
std::vector<float> Ramp(size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    // Over 4800 samples the ramp alone climbs about 0.0002 a sample, while the wobble moves by up
    // to 0.0037, so a shift by one sample is far larger than the 1e-6 the tests allow.
    x[i] = -0.5f + static_cast<float>(i) / n + 0.01f * static_cast<float>(std::sin(i * 0.37));
  }
  return x;
}

class AudioPlayerTest : public AudioTest {
 protected:
  // Play-on-create is on unless switched off (the "Auto" test below relies on that), so it is
  // turned off here and each test picks its own moment to start.
  AudioPlayer& NewPlayer(ClipHandle clip, float pitch = 1.0f, bool loop = false) {
    SceneObject& o = NewObject("Player" + std::to_string(++count_));
    AudioPlayer& p = o.AddComponent<AudioPlayer>();
    p.SetPlayOnCreate(false);
    p.SetClip(std::move(clip));
    p.SetPitch(pitch);
    p.SetLoop(loop);
    return p;
  }
  int count_ = 0;
};

// A long clip is kept in 16 bits (half the memory) and sounds the same as its float original,
// within the 16-bit step, at every speed and backwards.
TEST_F(AudioPlayerTest, LongClipsAreKeptCompactAndSoundTheSame) {
  // One second longer than the length at which clips become compact.
  const size_t frames = static_cast<size_t>(AudioClip::COMPACT_SECONDS * RATE) + RATE;
  std::vector<float> tone(frames);
  for (size_t i = 0; i < frames; ++i) tone[i] = 0.6f * static_cast<float>(std::sin(i * 0.05));
  ClipHandle compact = MakeClip(tone);
  // Each render starts at 0.5 s and covers 0.2 s of output, so even pitch 2.5 reads no further
  // than 1.0 s and pitch -1 no further back than 0.3 s. Neither clip reaches its loop seam, so
  // their different lengths cannot show.
  ClipHandle exact = MakeClip(std::vector<float>(tone.begin(), tone.begin() + 3 * RATE));  // 3 s
  ASSERT_TRUE(compact->compact());
  ASSERT_FALSE(exact->compact()) << "short clips stay in floats";
  std::vector<float> head(RATE);
  compact->GetData(head, 0);
  for (size_t i = 0; i < head.size(); i += 97) {
    ASSERT_NEAR(head[i], tone[i], 1.0f / 32767) << "sample " << i;
  }
  for (float pitch : {1.0f, 0.7f, 2.5f, -1.0f}) {
    SCOPED_TRACE(pitch);
    AudioPlayer& a = NewPlayer(compact, pitch, true);
    AudioPlayer& b = NewPlayer(exact, pitch, true);
    a.SetPosition(0.5);
    b.SetPosition(0.5);
    // The two players sound one after the other, because a render mixes whatever is playing. The
    // position set on `b` stays put while it waits.
    a.Play();
    const auto fromCompact = Channel(Render(0.2), 0);
    a.Stop();
    b.Play();
    const auto fromExact = Channel(Render(0.2), 0);
    b.Stop();
    float worst = 0;
    for (size_t i = 0; i < fromExact.size(); ++i) {
      worst = std::max(worst, std::abs(fromCompact[i] - fromExact[i]));
    }
    // One 16-bit step is about 3.05e-5, so the limit is between six and seven steps.
    EXPECT_LT(worst, 2e-4f) << "no more than a few 16-bit steps apart";
    // Two silent renders would also match, so this proves there was a signal: a sine of amplitude
    // 0.6 has an RMS of about 0.42.
    EXPECT_GT(Rms(fromCompact), 0.3f);
  }
}

TEST_F(AudioPlayerTest, PitchOnePlaysTheClipSampleForSample) {
  const auto ramp = Ramp(4800);
  AudioPlayer& p = NewPlayer(MakeClip(ramp));
  p.Play();
  const auto left = Channel(Render(0.1), 0);
  // Exact equality is meant: at pitch 1 and the mixer's own rate, samples must pass through
  // without interpolation or scaling.
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(left[i], ramp[i]) << "sample " << i;
}

TEST_F(AudioPlayerTest, PitchChangesTheFrequencyByItsFactor) {
  struct Case {
    float pitch;
    int clipRate;
  };
  // The clip's own rate counts: a 24 kHz clip at pitch 1 keeps its pitch.
  for (Case c : {Case{2.0f, RATE}, Case{0.5f, RATE}, Case{3.0f, RATE}, Case{0.1f, RATE},
                 Case{-1.5f, RATE}, Case{1.0f, 24000}}) {
    // 440 Hz over 2 s is a whole number of cycles, so the loop seam is smooth and adds no false
    // zero crossing. Pitch -1.5 crosses that seam, as it runs backwards from position 0.
    AudioPlayer& p = NewPlayer(MakeClip(Sine(440, 2.0, c.clipRate), c.clipRate), c.pitch, true);
    p.Play();
    const auto left = Channel(Render(0.5), 0);
    // The direction does not alter the frequency, hence the absolute value. Pitch 2 must give 880
    // Hz within 4.4 Hz, pitch -1.5 must give 660 Hz.
    EXPECT_NEAR(Frequency(left, RATE), 440 * std::abs(c.pitch), 440 * std::abs(c.pitch) * 0.005)
        << "pitch " << c.pitch << " clip rate " << c.clipRate;
    // Without this the looping player would still sound in the next case's render.
    p.Stop();
  }
}

TEST_F(AudioPlayerTest, NegativePitchPlaysTheClipReversed) {
  const auto ramp = Ramp(4800);
  AudioPlayer& p = NewPlayer(MakeClip(ramp), -1.0f);
  // The last sample, index 4799, so that the first output frame is the clip's end.
  p.SetPosition((ramp.size() - 1) / double(RATE));
  p.Play();
  // 5280 frames, 480 more than the clip holds, which leaves a tail to check for silence.
  const auto left = Channel(Render(0.11), 0);
  for (size_t i = 0; i < ramp.size(); ++i) {
    ASSERT_NEAR(left[i], ramp[ramp.size() - 1 - i], 1e-6) << "sample " << i;
  }
  EXPECT_FALSE(p.IsPlaying()) << "played backwards past the start, it ends";
  EXPECT_EQ(p.Position(), 0.0);
  EXPECT_EQ(Rms(left.data() + ramp.size() + 1, 100), 0.0f);
}

TEST_F(AudioPlayerTest, BackwardsFromTheStartWithoutLoopStartsAtTheEnd) {
  const auto ramp = Ramp(4800);
  AudioPlayer& p = NewPlayer(MakeClip(ramp), -0.9f);
  p.Play();
  const auto left = Channel(Render(0.05), 0);
  EXPECT_NEAR(left[0], ramp.back(), 1e-6);
  EXPECT_TRUE(p.IsPlaying());
  // 2400 output frames step back 0.9 samples each: 4799 - 2160 = 2639 samples, or about 0.055 s.
  EXPECT_NEAR(p.Position(), (4799 - 0.9 * 2400) / RATE, 1e-6);
}

TEST_F(AudioPlayerTest, PositionOutsideTheClipWrapsIntoIt) {
  AudioPlayer& p = NewPlayer(MakeClip(Sine(100, 2.0, RATE)));
  struct Case {
    double set, expected;
  };
  // Positions wrap modulo the 2 s length, in both directions: 7.25 - 3 * 2 = 1.25 and -0.5 + 2 =
  // 1.5. Exactly the length becomes 0, and so does NaN.
  for (Case c : {Case{2.5, 0.5}, Case{-0.5, 1.5}, Case{2.0, 0.0}, Case{7.25, 1.25},
                 Case{1.0, 1.0}, Case{NAN, 0.0}}) {
    p.SetPosition(c.set);
    EXPECT_NEAR(p.Position(), c.expected, 1e-9) << "set " << c.set;
  }
  // The wrapped position is where playback starts.
  p.SetPosition(2.25);
  // 2.25 has wrapped to 0.25, and 0.25 s of playback brings it to 0.5.
  p.Play();
  Render(0.25);
  EXPECT_NEAR(p.Position(), 0.5, 1e-9);
}

TEST_F(AudioPlayerTest, StopAndNaturalEndPutThePositionBackToZero) {
  AudioPlayer& p = NewPlayer(MakeClip(Sine(100, 0.5, RATE)));
  p.Play();
  Render(0.2);
  EXPECT_NEAR(p.Position(), 0.2, 1e-9);
  p.Stop();
  EXPECT_FALSE(p.IsPlaying());
  EXPECT_EQ(p.Position(), 0.0);
  EXPECT_EQ(Peak(Render(0.05)), 0.0f);

  // A position set while stopped is kept by Play, which starts there and not at 0.
  p.SetPosition(0.4);
  p.Play();
  EXPECT_TRUE(p.IsPlaying());
  Render(0.2);  // the clip ends 0.1 s into this
  EXPECT_FALSE(p.IsPlaying());
  EXPECT_EQ(p.Position(), 0.0);
}

TEST_F(AudioPlayerTest, PlayWhilePlayingGoesOnAndLoopGoesRound) {
  AudioPlayer& p = NewPlayer(MakeClip(Sine(100, 0.5, RATE)), 1.0f, true);
  p.Play();
  Render(0.3);
  // Playing again neither restarts nor rewinds: the position is still 0.3 afterwards.
  p.Play();
  EXPECT_NEAR(p.Position(), 0.3, 1e-9);
  Render(0.4);  // 0.7 s into a 0.5 s clip
  EXPECT_TRUE(p.IsPlaying());
  EXPECT_NEAR(p.Position(), 0.2, 1e-9);
  // This render spans one whole round of the loop, so a gap at the seam would pull the RMS below
  // that of a steady sine, amplitude / sqrt(2), about 0.354.
  EXPECT_NEAR(Rms(Channel(Render(0.5), 0)), 0.5f / std::sqrt(2.0f), 0.01f);
}

TEST_F(AudioPlayerTest, PitchZeroHoldsThePosition) {
  AudioPlayer& p = NewPlayer(MakeClip(Sine(100, 1.0, RATE)), 0.0f);
  p.SetPosition(0.3);
  p.Play();
  Render(0.2);
  // With a step of zero the end is never reached, so the player counts as playing until it is
  // stopped.
  EXPECT_TRUE(p.IsPlaying());
  EXPECT_NEAR(p.Position(), 0.3, 1e-9);
}

TEST_F(AudioPlayerTest, VolumeAndOutputVolumeScaleTheSignal) {
  AudioPlayer& p = NewPlayer(MakeClip(Sine(440, 2.0, RATE)), 1.0f, true);
  p.Play();
  // The reference level, taken before either volume is touched; the cases are measured as
  // fractions of it.
  const float full = Rms(Channel(Render(0.2), 0));
  struct Case {
    float volume, output, factor;
  };
  // Volumes are kept within 0..1.
  for (Case c : {Case{0.5f, 1.0f, 0.5f}, Case{1.0f, 0.25f, 0.25f}, Case{0.5f, 0.5f, 0.25f},
                 Case{2.0f, 1.0f, 1.0f}, Case{-1.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 0.0f}}) {
    p.SetVolume(c.volume);
    audio_->SetOutputVolume(c.output);
    Render(0.02);  // the change glides across one block
    EXPECT_NEAR(Rms(Channel(Render(0.2), 0)), full * c.factor, 0.002f)
        << "volume " << c.volume << " output " << c.output;
  }
  EXPECT_EQ(audio_->outputVolume(), 0.0f);
}

TEST_F(AudioPlayerTest, FastPlaybackDoesNotAlias) {
  // At pitch 3 a 12 kHz tone would sound at 36 kHz, above what 48 kHz can carry: it has to be
  // filtered away, not folded back into the audible band (to 12 kHz).
  AudioPlayer& p = NewPlayer(MakeClip(Sine(12000, 2.0, RATE)), 3.0f, true);
  p.Play();
  const float folded = Rms(Channel(Render(0.5), 0));
  // Unfiltered, 36 kHz would fold to 48 - 36 = 12 kHz at full strength. The limit is a hundredth
  // of the tone's RMS, about 0.0035.
  EXPECT_LT(folded, 0.5f / std::sqrt(2.0f) * 0.01f) << "more than -40 dB folded back";
  // Below the band's top the tone passes: 6 kHz at pitch 1.5 sounds at 9 kHz.
  AudioPlayer& q = NewPlayer(MakeClip(Sine(6000, 2.0, RATE)), 1.5f, true);
  p.Stop();
  q.Play();
  // Guards against a filter that cuts too much: at least 80 % of the level, a loss of about 2 dB,
  // has to survive.
  EXPECT_GT(Rms(Channel(Render(0.5), 0)), 0.5f / std::sqrt(2.0f) * 0.8f);
}

TEST_F(AudioPlayerTest, DisabledPlayerIsSilentAndPlayOnCreateStartsIt) {
  SceneObject& o = NewObject("Auto");
  // Inactive while the component is added, so the clip and loop flag are in place before
  // activation starts playback.
  o.SetActive(false);
  AudioPlayer& p = o.AddComponent<AudioPlayer>();
  p.SetClip(MakeClip(Sine(440, 1.0, RATE)));
  p.SetLoop(true);
  o.SetActive(true);  // created and enabled: plays by itself
  EXPECT_TRUE(p.IsPlaying());
  EXPECT_GT(Peak(Render(0.1)), 0.4f);
  o.SetActive(false);
  EXPECT_FALSE(p.IsPlaying());
  EXPECT_EQ(Peak(Render(0.1)), 0.0f);
  p.Play();  // refused while inactive
  EXPECT_FALSE(p.IsPlaying());
}

TEST_F(AudioPlayerTest, ClipsFromTheSceneSchemaAreLoadedByName) {
  // Written under the content root the runtime was given, so the bare name "Tone" can be resolved
  // to this file.
  ASSERT_TRUE(EncodeFile(SoundFolder() / "Tone.wav", Sine(440, 0.5, RATE), RATE, "pcm_s16le").ok());
  SceneObject& o = NewObject("FromSchema");
  o.SetActive(false);
  AudioPlayer& p = o.AddComponent<AudioPlayer>();
  const FieldInfo* clip = p.schema().FindField("clip");
  ASSERT_NE(clip, nullptr);
  // Decoding a field takes a resolver for scene references. A clip is looked up by name and needs
  // none, so this one finds nothing.
  struct NoRefs : ResolveContext {
    SceneObject* FindObject(std::string_view) override { return nullptr; }
    Result<SceneTemplate> FindTemplate(std::string_view) override { return Error{"none"}; }
  } ctx;
  ASSERT_TRUE(clip->decode(p, Json("Tone"), ctx).ok());
  EXPECT_EQ(clip->encode(p).asString(), "Tone");
  EXPECT_NEAR(p.clip()->lengthSeconds(), 0.5, 1e-3);
  Status missing = clip->decode(p, Json("Nope"), ctx);
  ASSERT_FALSE(missing.ok());
  // The message has to name the clip that was not found, so that a wrong scene entry can be
  // traced.
  EXPECT_NE(missing.message().find("Nope"), std::string::npos) << missing.message();
}

TEST_F(AudioPlayerTest, ManyPlayersShareTheVoicesAndTheRestStaySilent) {
  auto clip = MakeClip(Sine(440, 1.0, RATE));
  std::vector<AudioPlayer*> players;
  // A voice is taken when a player is created, not when it plays: none of the earlier players is
  // started, yet the last one finds no voice left.
  for (int i = 0; i < Mixer::VOICES + 2; ++i) players.push_back(&NewPlayer(clip));
  players.back()->Play();  // no voice left: silent, not a crash
  EXPECT_FALSE(players.back()->IsPlaying());
  players.front()->object()->Destroy();
  // Destroy only schedules the removal; the voice comes free when the scheduled objects are really
  // destroyed, so this must run before the next player is made.
  runtime_->DestroyScheduled();
  AudioPlayer& late = NewPlayer(clip);  // the freed voice is reused
  late.Play();
  EXPECT_TRUE(late.IsPlaying());
}

}  // namespace
}  // namespace gh::test
