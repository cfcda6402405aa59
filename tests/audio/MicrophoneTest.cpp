// Microphone capture from a sound file standing in for the device.
#include <gtest/gtest.h>

#include "platform/audio/Microphone.h"
#include "platform/audio/MicrophoneReader.h"
#include "tests/audio/AudioTestSupport.h"

namespace gh::test {
namespace {

constexpr int CAPTURE_RATE = 44100;

class MicrophoneTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // 0.3 s of a ramp: every sample tells where in the file it came from.
    source_.resize(CAPTURE_RATE * 3 / 10);
    for (size_t i = 0; i < source_.size(); ++i) {
      source_[i] = -0.9f + 1.8f * static_cast<float>(i) / source_.size();
    }
    path_ = content_.path() / "mic.wav";
    ASSERT_TRUE(EncodeFile(path_, source_, CAPTURE_RATE, "pcm_f32le").ok());
  }
  Microphone& mic() { return audio_->microphone(); }

  std::vector<float> source_;
  std::filesystem::path path_;
};

TEST_F(MicrophoneTest, CaptureFromAFileReturnsItsSamplesAtTheRightOffsetsLooping) {
  ASSERT_TRUE(mic().UseFile(path_).ok());
  const auto devices = mic().Devices();
  ASSERT_EQ(devices, std::vector<std::string>{"file:mic.wav"});
  auto clip = mic().Start(devices[0], true, 1, CAPTURE_RATE);
  ASSERT_TRUE(clip.ok()) << clip.message();
  const AudioClip& buffer = **clip;
  EXPECT_EQ(buffer.frames(), static_cast<size_t>(CAPTURE_RATE));
  EXPECT_EQ(buffer.sampleRate(), CAPTURE_RATE);
  EXPECT_TRUE(mic().IsRecording(devices[0]));

  Render(0.5);  // half the buffer
  EXPECT_EQ(mic().Position(devices[0]), CAPTURE_RATE / 2);
  Render(1.0);  // 1.5 s heard: the buffer's first half has been written over once
  EXPECT_EQ(mic().Position(devices[0]), CAPTURE_RATE / 2);

  const size_t n = source_.size();
  const size_t written = CAPTURE_RATE * 3 / 2;
  struct Case {
    int64_t offset;
  };
  for (Case c : {Case{0}, Case{1000}, Case{CAPTURE_RATE / 2 - 512}, Case{CAPTURE_RATE / 2},
                 Case{CAPTURE_RATE - 100}, Case{-50}}) {
    std::vector<float> got(1024);
    buffer.GetData(got, c.offset);
    for (size_t i = 0; i < got.size(); ++i) {
      // Buffer slot j holds the last capture sample k written there (k ≡ j mod the length).
      const int64_t slot = ((c.offset + static_cast<int64_t>(i)) % CAPTURE_RATE + CAPTURE_RATE) %
                           CAPTURE_RATE;
      const size_t k = slot + CAPTURE_RATE < static_cast<int64_t>(written) ? slot + CAPTURE_RATE : slot;
      ASSERT_NEAR(got[i], source_[k % n], 1e-6) << "offset " << c.offset << " + " << i;
    }
  }
  mic().End(devices[0]);
  EXPECT_FALSE(mic().IsRecording(devices[0]));
  std::vector<float> kept(4);
  buffer.GetData(kept, 10);
  EXPECT_NEAR(kept[0], source_[(CAPTURE_RATE + 10) % n], 1e-6) << "the clip keeps its samples";
}

TEST_F(MicrophoneTest, WithoutLoopTheCaptureStopsAtTheEnd) {
  ASSERT_TRUE(mic().UseFile(path_).ok());
  auto clip = mic().Start(mic().Devices()[0], false, 1, CAPTURE_RATE);
  ASSERT_TRUE(clip.ok());
  Render(1.5);
  std::vector<float> first(10);
  (*clip)->GetData(first, 0);
  EXPECT_NEAR(first[0], source_[0], 1e-6) << "not written over";
  EXPECT_EQ(mic().Position(mic().Devices()[0]), CAPTURE_RATE);
}

TEST_F(MicrophoneTest, MissingDevicesPermissionAndFilesAreReported) {
  auto none = mic().Start("no such device", true, 1, CAPTURE_RATE);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.message().find("no such capture device"), std::string::npos) << none.message();

  const auto systemDevices = mic().Devices();
  Status bad = mic().UseFile(content_.path() / "nothing.wav");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find("nothing.wav"), std::string::npos) << bad.message();
  EXPECT_EQ(mic().Devices(), systemDevices) << "a bad file changes nothing";

  ASSERT_TRUE(mic().UseFile(path_).ok());
  const std::string device = mic().Devices()[0];
  mic().SetPermissionCheck([] { return false; });
  auto refused = mic().Start(device, true, 1, CAPTURE_RATE);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("permission"), std::string::npos);
  mic().SetPermissionCheck(nullptr);

  EXPECT_FALSE(mic().Start(device, true, 0, CAPTURE_RATE).ok());
  EXPECT_FALSE(mic().Start(device, true, 1, 10).ok());
  ASSERT_TRUE(mic().Start(device, true, 1, CAPTURE_RATE).ok());
  EXPECT_FALSE(mic().Start(device, true, 1, CAPTURE_RATE).ok()) << "already capturing";
  mic().End("no such");  // nothing happens
}

// Readers share the one capture of a device with Start()'s clip: each reads the file's samples in
// order from where it began, at its own pace, and the capture runs until the last holder lets go.
TEST_F(MicrophoneTest, ReadersShareTheCaptureEachAtItsOwnPosition) {
  ASSERT_TRUE(mic().UseFile(path_).ok());
  const std::string device = mic().Devices()[0];
  auto clip = mic().Start(device, true, 1, CAPTURE_RATE);
  ASSERT_TRUE(clip.ok());
  auto early = mic().OpenReader(device, 2, CAPTURE_RATE);
  ASSERT_TRUE(early.ok()) << early.message();
  Render(0.2);
  auto late = mic().OpenReader(device, 2, CAPTURE_RATE);
  ASSERT_TRUE(late.ok());
  Render(0.3);
  std::vector<float> a(CAPTURE_RATE), b(CAPTURE_RATE);
  const size_t n = (*early)->Read(a);
  EXPECT_EQ(n, static_cast<size_t>(CAPTURE_RATE / 2));
  for (size_t i = 0; i < n; i += 997) ASSERT_NEAR(a[i], source_[i % source_.size()], 1e-6) << i;
  const size_t m = (*late)->Read(b);
  EXPECT_EQ(m, static_cast<size_t>(CAPTURE_RATE * 3 / 10));
  const size_t offset = CAPTURE_RATE / 5;  // the late reader began 0.2 s in
  for (size_t i = 0; i < m; i += 997) ASSERT_NEAR(b[i], source_[(offset + i) % source_.size()], 1e-6) << i;
  EXPECT_EQ((*early)->Read(a), 0u) << "nothing new";

  mic().End(device);  // Start()'s hold goes; the readers keep the capture running
  EXPECT_FALSE(mic().IsRecording(device));
  Render(0.1);
  EXPECT_EQ((*early)->Read(a), static_cast<size_t>(CAPTURE_RATE / 10));
  EXPECT_FALSE(mic().OpenReader("no such device", 1, CAPTURE_RATE).ok());
  early->reset();
  late->reset();
  ASSERT_TRUE(mic().Start(device, true, 1, CAPTURE_RATE).ok()) << "a fresh capture";
  EXPECT_EQ(mic().Position(device), 0);
}

}  // namespace
}  // namespace gh::test
