// Rendering that follows the runtime's fixed-step frames, into a WAV file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/RegisterAudioComponents.h"
#include "platform/core/Log.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"
#include "tests/audio/AudioTestSupport.h"

namespace gh::test {
namespace {

// Drives the audio service in three ways: offline with a WAV file as output, started by default on
// a player's first use, and through SDL's dummy device. In the first two, RunFrame moves time on
// by a fixed step, so positions and sample counts can be checked exactly. In the third, SDL's own
// thread pulls the mixer, so the test has to wait for progress and allow for a range. A service
// meant to replace the default one must be added before the first player is created.
TEST(HeadlessOutputTest, FramesRenderTheirTimeIntoTheWavFile) {
  RegisterAudioComponents();
  Log::SetEcho(false);
  TempDir dir;
  const auto wavPath = dir.path() / "out.wav";
  {
    // The block destroys the runtime, and with it the service it owns, before the WAV file is
    // decoded below.
    RuntimeOptions options;
    options.fixedStep = 1.0 / 60;
    options.contentRoot = dir.path();
    Runtime runtime(options);
    AudioServiceOptions audioOptions;
    audioOptions.output = AudioOutput::Offline;
    audioOptions.wavPath = wavPath;
    auto started = AudioService::Start(audioOptions);
    ASSERT_TRUE(started.ok()) << started.message();
    AudioService& audio = runtime.services().Add(std::move(*started));
    EXPECT_FALSE(audio.hasDevice());

    SceneObject& o = runtime.scenes().CreateScene("Headless").CreateRoot("Player");
    AudioPlayer& p = o.AddComponent<AudioPlayer>();
    // Without automatic play, the first RunFrame renders silence, which the check on the file's
    // first 800 samples depends on.
    p.SetPlayOnCreate(false);
    p.SetClip(*AudioClip::FromSamples("tone", Sine(440, 4.0, 48000), 1, 48000));
    runtime.RunFrame();
    p.Play();
    for (int i = 0; i < 30; ++i) runtime.RunFrame();
    EXPECT_NEAR(p.Position(), 0.5, 1e-9) << "30 frames of 1/60 s";
    // With the 1 silent frame and the 30 before, this makes 120 frames of 1/60 s, or 2 s: 96000
    // sample frames at 48000 Hz.
    for (int i = 0; i < 89; ++i) runtime.RunFrame();
    EXPECT_EQ(audio.mixer().framesRendered(), 2u * 48000);
  }
  auto written = AudioDecoder::DecodeFile(wavPath, 48000);
  ASSERT_TRUE(written.ok()) << written.message();
  ASSERT_EQ((*written).size(), 2u);
  const auto& left = (*written)[0];
  ASSERT_EQ(left.size(), 2u * 48000);
  // One frame of 1/60 s is 48000 / 60 = 800 samples.
  EXPECT_EQ(Peak(std::vector<float>(left.begin(), left.begin() + 800)), 0.0f) << "first frame silent";
  // Starting at 1000 keeps the silent first frame out of the frequency measurement.
  std::vector<float> rest(left.begin() + 1000, left.end());
  EXPECT_NEAR(Frequency(rest, 48000), 440, 0.5);
}

TEST(HeadlessOutputTest, WithoutAServiceAPlayerStillWorksOnTheFrameClock) {
  RegisterAudioComponents();
  Log::SetEcho(false);
  RuntimeOptions options;
  options.fixedStep = 0.01;
  Runtime runtime(options);
  SceneObject& o = runtime.scenes().CreateScene("Default").CreateRoot("Player");
  AudioPlayer& p = o.AddComponent<AudioPlayer>();  // the first use starts a default service
  p.SetClip(*AudioClip::FromSamples("tone", Sine(440, 1.0, 48000), 1, 48000));
  p.Play();
  for (int i = 0; i < 25; ++i) runtime.RunFrame();
  // 25 steps of 0.01 s make 0.25 s, although nothing here asks for audio to be rendered.
  EXPECT_NEAR(p.Position(), 0.25, 1e-9);
  EXPECT_TRUE(p.IsPlaying());
}

TEST(HeadlessOutputTest, TheDummyDriverOpensOutputAndCaptureWithoutFailing) {
  // The tests run with SDL_AUDIODRIVER=dummy: its output device pulls the mixer on SDL's audio
  // thread, and its one capture device delivers silence on SDL's capture thread.
  AudioServiceOptions options;
  options.output = AudioOutput::Device;
  auto audio = AudioService::Start(options);
  ASSERT_TRUE(audio.ok()) << audio.message();
  ASSERT_TRUE((*audio)->hasDevice());
  Mixer& mixer = (*audio)->mixer();
  const int voice = mixer.AcquireVoice();
  mixer.SetClip(voice, *AudioClip::FromSamples("tone", Sine(440, 0.05, 48000), 1, 48000));
  // The clip lasts 2400 frames, less than the 4096 awaited below, so without looping the voice
  // would not still be playing at the end.
  mixer.SetLoop(voice, true);
  mixer.Play(voice);
  (*audio)->SetOutputVolume(0.5f);
  EXPECT_EQ((*audio)->outputVolume(), 0.5f);

  Microphone& mic = (*audio)->microphone();
  const auto devices = mic.Devices();
  ASSERT_FALSE(devices.empty());
  auto clip = mic.Start(devices[0], true, 1, 16000);
  ASSERT_TRUE(clip.ok()) << clip.message();
  const uint64_t before = mixer.framesRendered();
  // Waits at least 5 ms a turn for up to 200 turns, and stops early once 4096 more frames, about
  // 85 ms of sound, are rendered.
  for (int i = 0; i < 200 && mixer.framesRendered() < before + 4096; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mixer.SetPitch(voice, i % 2 ? 1.0f : 1.5f);  // changes while the device renders
  }
  EXPECT_GE(mixer.framesRendered(), before + 4096) << "the device renders by itself";
  EXPECT_TRUE(mixer.IsPlaying(voice));
  std::vector<float> samples(256);
  (*clip)->GetData(samples, 0);
  mic.End(devices[0]);
  mixer.ReleaseVoice(voice);
}

}  // namespace
}  // namespace gh::test
