// A headless render of a scripted mix, as the app makes it: two tracks (one played backwards
// at pitch -0.9, one through a reverb at level 500) and speech on top, on the fixed frame step,
// into a WAV file. Set GHOSTHUNT_MIX_WAV to keep the file for listening.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/RegisterAudioComponents.h"
#include "platform/audio/Reverb.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"
#include "platform/speech/SpeechService.h"
#include "platform/speech/TextToSpeech.h"

namespace gh::test {
namespace {

constexpr int RATE = 48000;

// A "radio" track: a rising chirp with static, so backwards play is easy to hear.
ClipHandle RadioTrack() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::vector<float> x(RATE * 6);
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / RATE;
    phase += 2 * M_PI * (300 + 150 * t) / RATE;
    x[i] = 0.25f * static_cast<float>(std::sin(phase)) + 0.04f * noise(random);
  }
  return *AudioClip::FromSamples("Radio", x, 1, RATE);
}

// A drone of short plucked notes, which the reverb smears into a hall.
ClipHandle Plucks() {
  std::vector<float> x(RATE * 2, 0.0f);
  const double notes[4] = {220, 277.2, 329.6, 440};
  for (int n = 0; n < 4; ++n) {
    const size_t start = n * RATE / 2;
    for (size_t i = 0; i < RATE / 4; ++i) {
      const double t = double(i) / RATE;
      x[start + i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * notes[n] * t) * std::exp(-t * 12));
    }
  }
  return *AudioClip::FromSamples("Plucks", x, 1, RATE);
}

float WindowRms(const std::vector<float>& x, double from, double to) {
  const size_t a = static_cast<size_t>(from * RATE), b = std::min(x.size(), size_t(to * RATE));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
  return b > a ? static_cast<float>(std::sqrt(sum / (b - a))) : 0.0f;
}

// Renders the script into `wav` and returns its left channel.
std::vector<float> RenderMix(const std::filesystem::path& wav, bool withSpeech) {
  {
    RuntimeOptions options;
    options.fixedStep = 1.0 / 60;
    Runtime runtime(options);
    AudioServiceOptions audioOptions;
    audioOptions.output = AudioOutput::Offline;
    audioOptions.wavPath = wav;
    auto started = AudioService::Start(audioOptions);
    EXPECT_TRUE(started.ok()) << started.message();
    if (!started.ok()) return {};
    runtime.services().Add(std::move(*started));

    Scene& scene = runtime.scenes().CreateScene("Mix");
    SceneObject& box = scene.CreateRoot("SpiritBox");
    AudioPlayer& radio = box.AddComponent<AudioPlayer>();
    radio.SetPlayOnCreate(false);
    radio.SetClip(RadioTrack());
    radio.SetLoop(true);
    radio.SetVolume(0.6f);
    radio.SetPitch(-0.9f);
    radio.SetPosition(5.0);

    SceneObject& portal = scene.CreateRoot("Portal");
    Reverb& reverb = portal.AddComponent<Reverb>();
    reverb.SetLevel(500);
    AudioPlayer& drone = portal.AddComponent<AudioPlayer>();
    drone.SetPlayOnCreate(false);
    drone.SetClip(Plucks());
    drone.SetLoop(true);
    drone.SetVolume(0.7f);

    SceneObject& speaker = scene.CreateRoot("Speaker");
    auto& tts = speaker.AddComponent<TextToSpeech>();
    tts.Configure("en-US", 1.0f, 1.0f);

    radio.Play();
    drone.Play();
    for (int frame = 0; frame < 300; ++frame) {  // 5 s
      if (frame == 60 && withSpeech) tts.Speak("the spirits are here");
      if (frame == 240) {  // 4 s: both tracks stop; the hall rings on
        radio.Stop();
        drone.Stop();
      }
      runtime.RunFrame();
      // Frames run far faster than real time; leave the speech worker time to synthesize.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(tts.IsSpeaking()) << "the sentence fits between 1 s and 4 s";
  }
  auto decoded = AudioDecoder::DecodeFile(wav, RATE);
  EXPECT_TRUE(decoded.ok()) << decoded.message();
  return decoded.ok() ? (*decoded)[0] : std::vector<float>{};
}

TEST(ScriptedMixTest, TwoTracksReverbAndSpeechRenderHeadless) {
  Log::SetEcho(false);
  RegisterAudioComponents();
  RegisterSpeechComponents();
  const char* keep = std::getenv("GHOSTHUNT_MIX_WAV");
  const auto temp = std::filesystem::temp_directory_path();
  const std::string id = std::to_string(::getpid());
  const std::filesystem::path wav = keep ? std::filesystem::path(keep) : temp / ("gh-mix-" + id + ".wav");
  const std::filesystem::path bare = temp / ("gh-mix-bare-" + id + ".wav");
  const auto left = RenderMix(wav, true);
  const auto without = RenderMix(bare, false);
  ASSERT_EQ(left.size(), static_cast<size_t>(5 * RATE));
  ASSERT_EQ(without.size(), left.size());

  float peak = 0;
  for (float v : left) {
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::abs(v));
  }
  // The same script renders the same samples; what speech adds is the difference.
  EXPECT_TRUE(std::equal(left.begin(), left.begin() + RATE, without.begin()))
      << "headless rendering is repeatable";
  std::vector<float> speech(left.size());
  double first = -1, last = -1;
  for (size_t i = 0; i < left.size(); ++i) {
    speech[i] = left[i] - without[i];
    if (std::abs(speech[i]) > 0.01f) {
      if (first < 0) first = double(i) / RATE;
      last = double(i) / RATE;
    }
  }
  const float music = WindowRms(left, 0.1, 0.9);
  const float voice = WindowRms(speech, first, last);
  const float tail = WindowRms(left, 4.05, 4.3);
  const float later = WindowRms(left, 4.6, 5.0);
  std::printf("mix: peak %.3f, tracks rms %.3f, speech %.2f..%.2f s rms %.3f, tail %.4f, later %.4f\n",
              peak, music, first, last, voice, tail, later);
  EXPECT_LE(peak, 1.0f);
  EXPECT_GT(music, 0.05f);
  EXPECT_GE(first, 1.0) << "speech starts when asked, not before";
  EXPECT_GT(last - first, 0.5);
  EXPECT_LT(last, 4.0);
  EXPECT_GT(voice, 0.03f) << "speech on top";
  EXPECT_GT(tail, 0.002f) << "the reverb rings on after the tracks stop";
  EXPECT_LT(later, tail);
  std::filesystem::remove(bare);
  if (!keep) std::filesystem::remove(wav);
}

}  // namespace
}  // namespace gh::test
