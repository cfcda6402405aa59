// HuntTest: the app's runtime (AppTest) with a device-less sound service rendered with the
// frames, and a hunt session service over the test's data folder made on first use.
#pragma once

#include <memory>

#include "hunts/HuntSession.h"
#include "platform/audio/AudioService.h"
#include "tests/app/AppFixture.h"

namespace gh::test {

class HuntTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    AudioServiceOptions options;
    options.output = AudioOutput::Offline;
    auto audio = AudioService::Start(options);
    ASSERT_TRUE(audio.ok()) << audio.message();
    audio_ = &rt().services().Add(std::move(*audio));
  }
  void TearDown() override {
    hunts_.reset();
    audio_ = nullptr;
    AppTest::TearDown();
  }
  // With `sound`, the session records the mixer and the microphone.
  HuntSession& Hunts(bool sound = true) {
    if (!hunts_) {
      hunts_ = std::make_unique<HuntSession>(rt(), dataDir_, sound ? &audio_->mixer() : nullptr,
                                             sound ? &audio_->microphone() : nullptr);
    }
    return *hunts_;
  }

  AudioService* audio_ = nullptr;
  std::unique_ptr<HuntSession> hunts_;
};

}  // namespace gh::test
