// Speech synthesized by the real engine and measured on the mixer's rendered output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/audio/AudioService.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"
#include "platform/speech/SpeechService.h"
#include "platform/speech/TextToSpeech.h"

namespace gh::test {
namespace {

// Drives speech through an offline audio service and judges it by the samples that come out, not
// by what the engine reports. The fixture puts a speech service on the audio service's mixer; a
// test queues text with Speak, and Listen then pulls audio until the queue is done and measures
// the audible span. Time in the output advances only as audio is rendered, while synthesis runs on
// a worker in real time, so the tests compare durations inside the rendered signal, never
// wall-clock times.
constexpr int RATE = Mixer::SAMPLE_RATE;

// The -1 in start doubles as "nothing audible": a silent run keeps both ends at -1, so seconds()
// gives 0 and rms stays 0.
struct Heard {
  double start = -1, end = -1;  // seconds, of the first and last audible sample
  float rms = 0;                // over that span
  double seconds() const { return end - start; }
};

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    // Drops lines logged earlier, so a test that counts errors sees its own only.
    Log::TakeLines();
    AudioServiceOptions options;
    options.output = AudioOutput::Offline;
    // No runtime frames drive the audio here; Listen pulls it block by block.
    options.followFrames = false;
    auto audio = AudioService::Start(options);
    ASSERT_TRUE(audio.ok());
    audio_ = std::move(*audio);
    speech_ = std::make_unique<SpeechService>(audio_->sharedMixer());
  }
  void TearDown() override {
    // Speech goes first, since it was built on the audio service's mixer.
    speech_.reset();
    audio_.reset();
  }

  // Renders in 10 ms steps while `speech` has something to say (the worker synthesizes in its
  // own time, so there is some silence first), and finds the audible part.
  Heard Listen(SpeechService& speech) {
    std::vector<float> left;
    // At most 6000 blocks of 10 ms, or 60 s of audio, so speech that never ends fails the check
    // below instead of hanging the test.
    for (int i = 0; i < 6000 && speech.IsBusy(); ++i) {
      const auto block = audio_->RenderSeconds(0.01);
      // Blocks interleave two channels; every second sample is the left one.
      for (size_t k = 0; k < block.size(); k += 2) left.push_back(block[k]);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_FALSE(speech.IsBusy()) << "speech did not end";
    Heard h;
    double sum = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      // Samples up to 0.01 count as silence, which cuts off the wait for the worker at the front
      // and any quiet end.
      if (std::abs(left[i]) > 0.01f) {
        if (h.start < 0) h.start = double(i) / RATE;
        h.end = double(i) / RATE;
      }
    }
    if (h.start < 0) return h;
    const size_t from = size_t(h.start * RATE), to = size_t(h.end * RATE);
    // The last audible sample is included, hence the + 1 in the divisor; it also keeps a
    // single-sample span from dividing by zero.
    for (size_t i = from; i <= to; ++i) sum += double(left[i]) * left[i];
    h.rms = float(std::sqrt(sum / (to - from + 1)));
    return h;
  }

  // Shared because a test also hands it to a Runtime.
  std::shared_ptr<AudioService> audio_;
  std::unique_ptr<SpeechService> speech_;
};

TEST_F(SpeechTest, HelloIsAudibleForAPlausibleTime) {
  speech_->Configure("en-US", 1.0f, 1.0f);
  speech_->Speak("hello");
  EXPECT_TRUE(speech_->IsBusy()) << "Speak returns at once, with the work still to do";
  const Heard h = Listen(*speech_);
  EXPECT_GT(h.seconds(), 0.2);
  EXPECT_LT(h.seconds(), 1.5);
  EXPECT_GT(h.rms, 0.02f);
  EXPECT_EQ(speech_->lastError(), "");
}

TEST_F(SpeechTest, TextsAskedForWhileSpeakingWaitTheirTurn) {
  speech_->Speak("one two three");
  const double alone = Listen(*speech_).seconds();
  speech_->Speak("one two three");
  speech_->Speak("one two three");
  speech_->Speak("one two three");
  const double queued = Listen(*speech_).seconds();
  // If one sentence lasts 1.0 s, three in a row must span over 2.9 s; played on top of each other
  // they would span about 1.0 s.
  EXPECT_GT(queued, 2.9 * alone) << "one after the other, not on top of each other";
}

TEST_F(SpeechTest, RateFactorAndOutputVolumeApply) {
  speech_->Speak("this is a slightly longer sentence");
  const Heard normal = Listen(*speech_);
  speech_->Configure("en-US", 1.5f, 2.0f);
  speech_->Speak("this is a slightly longer sentence");
  const Heard fast = Listen(*speech_);
  EXPECT_LT(fast.seconds(), normal.seconds() * 0.75);
  audio_->SetOutputVolume(0.0f);
  speech_->Speak("hello");
  // A negative start is Listen's mark for no audible sample.
  EXPECT_LT(Listen(*speech_).start, 0) << "silent at output volume 0";
}

TEST_F(SpeechTest, AMissingVoiceIsOneClearErrorAndSpeechGoesOn) {
  speech_->Configure("xx-ZZ", 1.0f, 1.0f);
  speech_->Speak("hello");
  EXPECT_GT(Listen(*speech_).rms, 0.02f) << "the previous voice speaks";
  // The same missing voice is asked for twice, yet the count below must be one.
  speech_->Configure("xx-ZZ", 1.0f, 1.0f);
  speech_->Speak("hello");
  Listen(*speech_);
  int errors = 0;
  for (const LogLine& line : Log::TakeLines()) {
    if (line.level == LogLevel::Error) {
      ++errors;
      EXPECT_NE(line.text.find("xx-ZZ"), std::string::npos) << line.text;
    }
  }
  EXPECT_EQ(errors, 1);
  EXPECT_NE(speech_->lastError().find("xx-ZZ"), std::string::npos);
}

TEST_F(SpeechTest, TheComponentReachesTheSharedService) {
  RegisterSpeechComponents();
  RuntimeOptions options;
  options.fixedStep = 0.01;
  Runtime runtime(options);
  // The runtime gets the fixture's own audio service, so Listen, which renders from audio_, can
  // hear what the component says.
  runtime.services().Add(audio_);
  SceneObject& o = runtime.scenes().CreateScene("Speech").CreateRoot("Speaker");
  auto tts = o.AddComponent("TextToSpeech");
  ASSERT_TRUE(tts.ok());
  auto& component = static_cast<TextToSpeech&>(**tts);
  component.Configure("en-US", 1.0f, 1.0f);
  component.Speak("hello");
  EXPECT_TRUE(component.IsSpeaking());
  EXPECT_GT(Listen(runtime.services().Get<SpeechService>()).rms, 0.02f);
}

TEST_F(SpeechTest, DestroyingTheServiceWhileItSpeaksStopsCleanly) {
  speech_->Speak("a sentence that is cut off in the middle of being spoken");
  speech_->Speak("and one that never starts");
  // Renders 200 ms without waiting for the worker, so the service may go while still synthesizing
  // or already playing. The test passes if the reset returns; the one in TearDown then finds an
  // empty pointer.
  for (int i = 0; i < 20; ++i) audio_->RenderSeconds(0.01);
  speech_.reset();
}

}  // namespace
}  // namespace gh::test
