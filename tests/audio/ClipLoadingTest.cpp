// Clips decoded from sound files the tests encode themselves, and the loader's errors.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/ClipLibrary.h"
#include "platform/audio/Mixer.h"
#include "tests/audio/AudioTestSupport.h"

namespace gh::test {
namespace {

// Encodes short sine tones to disk, loads them back by bare name through the clip library, and
// judges the result by its length, pitch, loudness and object identity. A file has to be written
// before its name is loaded. The library shares a clip while somebody holds it and decodes again
// once nobody does, so the lifetime of each Load result matters to the checks that follow it. The
// last test leaves the library out and builds clips straight from sample arrays.
class ClipLoadingTest : public AudioTest {};

TEST_F(ClipLoadingTest, EachFormatDecodesAtTheMixerRate) {
  struct Case {
    const char* extension;
    const char* codec;
    double lengthSlack;  // lossy coders pad the start and the end
  };
  const auto tone = Sine(440, 0.5, 44100);
  for (Case c : {Case{".wav", "pcm_s16le", 0.0005}, Case{".flac", "flac", 0.0005},
                 Case{".ogg", "libvorbis", 0.03}, Case{".mp3", "libmp3lame", 0.06}}) {
    // Adding 1 skips the dot, so ".wav" gives the name "Tonewav". Load takes no extension, so a
    // name per format keeps one case from finding another's file.
    const std::string name = std::string("Tone") + (c.extension + 1);
    Status encoded = EncodeFile(SoundFolder() / (name + c.extension), tone, 44100, c.codec);
    // A failed encoding is recorded and skipped rather than asserted, so the remaining formats
    // still run.
    if (!encoded.ok()) {
      ADD_FAILURE() << "cannot make the " << c.extension << " test file: " << encoded.message();
      continue;
    }
    auto clip = audio_->clips().Load(name);
    ASSERT_TRUE(clip.ok()) << clip.message();
    const AudioClip& a = **clip;
    EXPECT_EQ(a.sampleRate(), Mixer::SAMPLE_RATE) << c.extension;
    EXPECT_EQ(a.channels(), 1) << c.extension;
    EXPECT_NEAR(a.lengthSeconds(), 0.5, c.lengthSlack) << c.extension;
    EXPECT_EQ(a.frames(), static_cast<size_t>(std::llround(a.lengthSeconds() * a.sampleRate())));
    std::vector<float> samples(a.frames());
    a.GetData(samples, 0);
    // The middle, away from the coders' edges.
    std::vector<float> middle(samples.begin() + 4800, samples.begin() + 19200);
    // At 48000 Hz the slice covers 0.1 s to 0.4 s. Samples left at 44100 Hz but labelled 48000
    // would measure about 479 Hz here.
    EXPECT_NEAR(Frequency(middle, Mixer::SAMPLE_RATE), 440, 1.0) << c.extension;
    EXPECT_NEAR(Rms(middle), 0.5f / std::sqrt(2.0f), 0.02f) << c.extension;
    EXPECT_EQ((*audio_->clips().Load(name)).get(), &a) << "loaded once, then kept";
  }
}

TEST_F(ClipLoadingTest, AClipNobodyHoldsIsFreedAndLoadedAfresh) {
  ASSERT_TRUE(EncodeFile(SoundFolder() / "Once.wav", Sine(440, 0.25, 48000), 48000, "pcm_s16le").ok());
  // The temporary result dies at the end of this statement and takes the only strong reference
  // along. Storing it in a variable would keep the clip alive and fail the next check.
  std::weak_ptr<const AudioClip> first = *audio_->clips().Load("Once");
  EXPECT_TRUE(first.expired()) << "the library keeps no clip alive by itself";
  auto again = audio_->clips().Load("Once");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_NEAR((*again)->lengthSeconds(), 0.25, 1e-3);
  EXPECT_EQ((*audio_->clips().Load("Once")).get(), again->get()) << "shared while held";
}

TEST_F(ClipLoadingTest, GeneratedSoundsComeBeforeSourceSounds) {
  ASSERT_TRUE(EncodeFile(SoundFolder() / "Both.wav", Sine(440, 0.25, 48000), 48000, "pcm_s16le").ok());
  // The two files share a name but last 0.25 s and 0.75 s, so the length tells which folder won.
  auto generated = content_.path() / "generated" / "audio";
  std::filesystem::create_directories(generated);
  ASSERT_TRUE(EncodeFile(generated / "Both.wav", Sine(440, 0.75, 48000), 48000, "pcm_s16le").ok());
  auto clip = audio_->clips().Load("Both");
  ASSERT_TRUE(clip.ok()) << clip.message();
  EXPECT_NEAR((*clip)->lengthSeconds(), 0.75, 1e-3);
}

TEST_F(ClipLoadingTest, BadNamesAndBadFilesAreClearErrors) {
  {
    // The enclosing braces close the stream, which flushes the text to disk before Load reads it.
    std::ofstream junk(SoundFolder() / "Broken.wav", std::ios::binary);
    junk << "RIFF this is not a sound at all";
  }
  // This file is a valid sound, so the "../secret/x" case is about the name and not about
  // undecodable content.
  std::filesystem::create_directories(content_.path() / "secret");
  ASSERT_TRUE(EncodeFile(content_.path() / "secret" / "x.wav", Sine(440, 0.1, 48000), 48000,
                         "pcm_s16le").ok());
  struct Case {
    std::string name;
    std::string mentions;
  };
  for (const Case& c : {Case{"Missing", "no sound \"Missing\""}, Case{"Broken", "Broken.wav"},
                        Case{"../secret/x", "not a valid sound name"}, Case{"", "not a valid"},
                        Case{"a b", "not a valid"}}) {
    auto clip = audio_->clips().Load(c.name);
    ASSERT_FALSE(clip.ok()) << c.name;
    EXPECT_NE(clip.message().find(c.mentions), std::string::npos) << clip.message();
  }
}

TEST_F(ClipLoadingTest, ClipsFromCodeCheckTheirInput) {
  const std::vector<float> stereo = {0.1f, 0.2f, 0.3f, 0.4f};
  auto clip = AudioClip::FromSamples("code", stereo, 2, 22050);
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ((*clip)->frames(), 2u);
  EXPECT_DOUBLE_EQ((*clip)->lengthSeconds(), 2.0 / 22050);
  // Six values are three stereo frames. The offset counts frames, so reading from 1 in a two-frame
  // clip gives frames 1, 0, 1.
  std::vector<float> back(6);
  (*clip)->GetData(back, 1);  // reading wraps at the end
  EXPECT_EQ(back, (std::vector<float>{0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f}));
  const std::vector<float> odd = {0.1f, 0.2f, 0.3f};
  const std::vector<float> nan = {0.1f, NAN};
  EXPECT_FALSE(AudioClip::FromSamples("odd", odd, 2, 48000).ok());
  EXPECT_FALSE(AudioClip::FromSamples("three", stereo, 3, 48000).ok());
  EXPECT_FALSE(AudioClip::FromSamples("empty", {}, 1, 48000).ok());
  EXPECT_FALSE(AudioClip::FromSamples("rate", stereo, 1, 100).ok());
  EXPECT_FALSE(AudioClip::FromSamples("nan", nan, 1, 48000).ok());
}

}  // namespace
}  // namespace gh::test
