// A spirit box on the headless runtime: a sweep engine with two sine tracks ("FM1" 10 s,
// "AM1" 5 s, so jumps of 0.2 s and 0.1 s), its three labels, and a device-less audio service
// rendered only on demand, so the tracks move by the engine's jumps alone unless a test renders.
// Random draws are queued by each test before Build().
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/ui/TextLabel.h"
#include "tools/spiritbox/RegisterSpiritBoxComponents.h"
#include "tools/spiritbox/SoundManager.h"

namespace gh::test {

class SpiritBoxTest : public ::testing::Test {
 protected:
  static constexpr double FM_SECONDS = 10.0;
  static constexpr double AM_SECONDS = 5.0;

  void SetUp() override { Start(0.01); }
  void TearDown() override {
    runtime_.reset();
    audio_ = nullptr;
  }

  // A fresh runtime on a fixed step of `step` seconds, with an empty live scene.
  void Start(double step) {
    runtime_.reset();
    audio_ = nullptr;
    RegisterSpiritBoxComponents();
    Log::SetEcho(false);
    Log::TakeLines();
    RuntimeOptions options;
    options.fixedStep = step;
    runtime_ = std::make_unique<Runtime>(options);
    AudioServiceOptions audio;
    audio.output = AudioOutput::Offline;
    audio.followFrames = false;  // tracks move only by jumps and by Render()
    auto service = AudioService::Start(audio);
    ASSERT_TRUE(service.ok()) << service.message();
    audio_ = &runtime_->services().Add(std::move(*service));
    scene_ = &runtime_->scenes().CreateScene("SpiritBoxTest");
  }

  static ClipHandle Tone(const char* name, double seconds, double hz) {
    std::vector<float> x(static_cast<size_t>(seconds * Mixer::SAMPLE_RATE));
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / Mixer::SAMPLE_RATE));
    }
    auto clip = AudioClip::FromSamples(name, x, 1, Mixer::SAMPLE_RATE);
    EXPECT_TRUE(clip.ok()) << clip.message();
    return *clip;
  }

  TextLabel& NewLabel(const char* name) {
    return scene_->CreateRoot(name).AddComponent<TextLabel>();
  }

  // The engine's object, configured while inactive and then activated, as a scene file does.
  // Creation draws once (PlayNext's offset), the first frame once (Play("AM1")).
  SoundManager& Build(float scrubRate = 3.3f, bool forwards = true) {
    frequency_ = &NewLabel("Frequency");
    band_ = &NewLabel("Band");
    speed_ = &NewLabel("Speed");
    radio_ = &scene_->CreateRoot("Radio");
    radio_->SetActive(false);
    SoundManager& sm = radio_->AddComponent<SoundManager>();
    sm.sounds.resize(2);
    sm.sounds[0].clip = Tone("FM1", FM_SECONDS, 440);
    sm.sounds[0].name = "FM1";
    sm.sounds[0].loop = true;
    sm.sounds[1].clip = Tone("AM1", AM_SECONDS, 660);
    sm.sounds[1].name = "AM1";
    sm.sounds[1].loop = true;
    sm.scrubRate = scrubRate;
    sm.scrubForwards = forwards;
    sm.isAM = true;  // the band the first frame shows
    sm.SkipDelay = 0.33f;  // 0.1 s between jumps at speed 3.3
    sm.FrequencyDisplay = frequency_;
    sm.AMDisplay = band_;
    sm.ScrubDisplay = speed_;
    radio_->SetActive(true);
    return sm;
  }

  std::vector<float> Render(double seconds) { return audio_->RenderSeconds(seconds); }
  static float Rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / x.size()));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) runtime_->RunFrame();
  }
  void Queue(std::initializer_list<double> values) {
    for (double v : values) runtime_->random().Queue(v);
  }
  static AudioPlayer& Player(SoundManager& sm, int track) { return *sm.sounds[track].source; }
  static double Position(SoundManager& sm) { return Player(sm, sm.currTrack).Position(); }

  std::unique_ptr<Runtime> runtime_;
  AudioService* audio_ = nullptr;
  Scene* scene_ = nullptr;
  SceneObject* radio_ = nullptr;
  TextLabel* frequency_ = nullptr;
  TextLabel* band_ = nullptr;
  TextLabel* speed_ = nullptr;
};

}  // namespace gh::test
