// A machine without any sound device (run with an audio driver that does not exist).
#include <gtest/gtest.h>

#include "platform/audio/AudioService.h"
#include "platform/core/Log.h"

namespace gh::test {
namespace {

// Starts the service in device mode where no device can be opened, and checks that it still
// starts, renders on request, logs a warning and refuses to capture with a readable message.
TEST(NoDeviceTest, NoDeviceMeansAnEmptyListAndRenderingWithoutOne) {
  Log::SetEcho(false);
  AudioServiceOptions options;
  options.output = AudioOutput::Device;
  auto audio = AudioService::Start(options);
  ASSERT_TRUE(audio.ok()) << audio.message();
  EXPECT_FALSE((*audio)->hasDevice()) << "fell back to rendering without a device";
  Microphone& mic = (*audio)->microphone();
  EXPECT_TRUE(mic.Devices().empty());
  auto clip = mic.Start("", true, 1, 44100);
  ASSERT_FALSE(clip.ok());
  EXPECT_NE(clip.message().find("there are none"), std::string::npos) << clip.message();
  // 0.01 s at 48000 Hz is 480 frames, and two interleaved channels make 960 samples.
  EXPECT_EQ((*audio)->RenderSeconds(0.01).size(), 960u);
  bool warned = false;
  for (const LogLine& line : Log::TakeLines()) warned |= line.level == LogLevel::Warning;
  EXPECT_TRUE(warned) << "the missing device is reported";
}

}  // namespace
}  // namespace gh::test
