// Sound tracks as written: the chunks decode back (with FFmpeg) to the tone that was fed in,
// in length, pitch and loudness, in both formats; a full disk is reported with its code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/audio/AudioDecoder.h"
#include "platform/record/SessionStore.h"
#include "platform/record/ChunkSummary.h"
#include "platform/record/SoundTrackRecorder.h"
#include "tests/record/TestFolder.h"

namespace gh {
namespace {

constexpr int RATE = 48000;

// <test folder>/sessions/20250101-000000: a session folder of its own.
std::filesystem::path SessionDir(const TestFolder& folder) {
  auto dir = folder.path() / "sessions" / "20250101-000000";
  std::filesystem::create_directories(dir);
  return dir;
}

// Zero crossings per second / 2, over the middle of the samples.
double Frequency(const std::vector<float>& s) {
  int crossings = 0;
  const size_t from = s.size() / 10, to = s.size() - s.size() / 10;
  for (size_t i = from + 1; i < to; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return crossings / 2.0 / (static_cast<double>(to - from) / RATE);
}

double Rms(const std::vector<float>& s) {
  double sum = 0;
  const size_t from = s.size() / 10, to = s.size() - s.size() / 10;
  for (size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

struct FormatCase {
  SoundFormat format;
  const char* extension;
};

class ChunkEncoderTest : public ::testing::TestWithParam<FormatCase> {};

// 25 s of a 440 Hz tone at amplitude 0.5 (left) and 0.25 (right), fed in audio-callback-sized
// blocks, make three chunks of 10, 10 and 5 s, each decoding to the tone.
TEST_P(ChunkEncoderTest, ChunksDecodeBackToTheSoundWritten) {
  TestFolder folder("chunk-test");
  const auto dir = SessionDir(folder);
  SoundTrackOptions options;
  options.folder = dir;
  options.format = GetParam().format;
  options.ringSeconds = 30;  // fed faster than real time: room for all of it
  RecordFailure failure;
  auto recorder = SoundTrackRecorder::Start(options, &failure);
  ASSERT_TRUE(recorder) << failure.message;
  std::vector<float> block(2 * 480);
  const int total = 25 * RATE;
  for (int at = 0; at < total; at += 480) {
    for (int i = 0; i < 480; ++i) {
      const float v = std::sin(2 * std::numbers::pi * 440.0 * (at + i) / RATE);
      block[2 * i] = 0.5f * v;
      block[2 * i + 1] = 0.25f * v;
    }
    recorder->OnOutput(block);
  }
  ASSERT_FALSE(recorder->Stop());
  EXPECT_EQ(recorder->droppedFrames(), 0u);

  SessionStore store(dir.parent_path());
  const auto chunks = store.SoundChunks(dir.filename().string(), "mix");
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].filename().string(), std::string("mix-0000.") + GetParam().extension);
  uint64_t bytes = 0;
  double seconds = 0;
  for (size_t c = 0; c < chunks.size(); ++c) {
    bytes += std::filesystem::file_size(chunks[c]);
    auto decoded = AudioDecoder::DecodeFile(chunks[c], RATE);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    ASSERT_EQ(decoded->size(), 2u);
    const auto& left = (*decoded)[0];
    const auto& right = (*decoded)[1];
    const double expected = c < 2 ? 10.0 : 5.0;
    seconds += static_cast<double>(left.size()) / RATE;
    EXPECT_NEAR(static_cast<double>(left.size()) / RATE, expected, 0.03) << chunks[c];
    EXPECT_NEAR(Frequency(left), 440.0, 2.0) << chunks[c];
    EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.02) << chunks[c];
    EXPECT_NEAR(Rms(right), 0.25 / std::sqrt(2.0), 0.02) << chunks[c];
    // The summary the review reads instead of decoding, kept as the chunk was closed.
    ASSERT_TRUE(std::filesystem::exists(ChunkSummary::FileFor(chunks[c]))) << chunks[c];
    ChunkSummary summary;
    ASSERT_FALSE(ChunkSummary::Get(chunks[c], false, &summary));
    EXPECT_NEAR(summary.seconds(), expected, 0.03) << chunks[c];
    const int middle = summary.buckets() / 2;
    EXPECT_GT(summary.high(middle), 0.3f) << chunks[c];
    EXPECT_LT(summary.low(middle), -0.3f) << chunks[c];
  }
  EXPECT_NEAR(seconds, 25.0, 0.05);
  EXPECT_EQ(recorder->bytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, ChunkEncoderTest,
                         ::testing::Values(FormatCase{SoundFormat::Opus, "opus"},
                                           FormatCase{SoundFormat::Flac, "flac"}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(SoundTrackRecorderTest, FullDiskIsReportedWithItsCode) {
  TestFolder folder("chunk-test");
  const auto dir = SessionDir(folder);
  std::filesystem::create_symlink("/dev/full", dir / "mix-0000.flac");
  SoundTrackOptions options;
  options.folder = dir;
  options.format = SoundFormat::Flac;
  RecordFailure failure;
  auto recorder = SoundTrackRecorder::Start(options, &failure);
  if (recorder) {  // the header fitted the write buffer: the failure comes with the sound
    std::vector<float> second(2 * RATE, 0.1f);
    for (int i = 0; i < 3; ++i) recorder->OnOutput(second);
    RecordStatus st = recorder->Stop();
    ASSERT_TRUE(st);
    failure = *st;
  }
  EXPECT_EQ(failure.code, RecordErrorCode::DiskFull);
}

}  // namespace
}  // namespace gh
