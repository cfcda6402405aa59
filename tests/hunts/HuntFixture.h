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
    rt().services().Remove<HuntSession>();
    rt().services().Remove<AudioService>();
    hunts_ = nullptr;
    audio_ = nullptr;
    AppTest::TearDown();
  }
  // With `sound`, the session records the mixer and the microphone.
  HuntSession& Hunts(bool sound = true) {
    if (!hunts_) {
      hunts_ = &rt().services().Add(
          std::make_shared<HuntSession>(rt(), dataDir_, sound ? &audio_->mixer() : nullptr,
                                        sound ? &audio_->microphone() : nullptr));
    }
    return *hunts_;
  }

  AudioService* audio_ = nullptr;
  HuntSession* hunts_ = nullptr;
};

}  // namespace gh::test
