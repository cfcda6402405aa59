// The review's view of a sound track from its chunks: the waveform's reach and the spectrogram's
// loudest band where the sound is, silence where it is not, a damaged chunk left out; the
// summary kept beside each chunk serves the next time, until the chunk changes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "platform/record/ChunkEncoder.h"
#include "platform/record/TrackOverview.h"
#include "tests/record/TestFolder.h"

namespace gh {
namespace {

void WriteTone(const std::filesystem::path& file, double hz, float amplitude, double seconds) {
  ChunkEncoder encoder(SoundFormat::Flac, 1, 48000);
  ASSERT_FALSE(encoder.Open(file));
  std::vector<float> s(static_cast<size_t>(seconds * 48000));
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000));
  }
  ASSERT_FALSE(encoder.Write(s));
  ASSERT_FALSE(encoder.Close());
}

int LoudestBin(const TrackOverview& o, int column) {
  int best = 0;
  for (int b = 1; b < TrackOverview::SPECTRUM_BINS; ++b) {
    if (o.level(column, b) > o.level(column, best)) best = b;
  }
  return best;
}

TEST(TrackOverviewTest, ShowsEachChunksSoundAtItsTimeAndLeavesADamagedOneOut) {
  TestFolder folder("overview");
  const auto& dir = folder.path();
  // Chunks of 4 s: 1 kHz loud, 3 kHz quiet, a damaged file, 500 Hz (2 s, the last).
  WriteTone(dir / "mic-0000.flac", 1000, 0.8f, 4);
  WriteTone(dir / "mic-0001.flac", 3000, 0.1f, 4);
  std::ofstream(dir / "mic-0002.flac") << "not a sound file";
  WriteTone(dir / "mic-0003.flac", 500, 0.5f, 2);
  const std::vector<std::filesystem::path> chunks = {dir / "mic-0000.flac", dir / "mic-0001.flac",
                                                     dir / "mic-0002.flac", dir / "mic-0003.flac"};
  // One column a second of a 16 s session, two seconds past the sound's end.
  const TrackOverview o = TrackOverview::Compute(chunks, 4.0, 16.0, 16, true);
  EXPECT_EQ(o.unreadableChunks(), 1);
  ASSERT_TRUE(o.hasSpectrogram());
  const double binHz = TrackOverview::ANALYSIS_RATE / 2.0 / TrackOverview::SPECTRUM_BINS;
  struct Case {
    int column;
    double hz;     // 0: nothing heard
    float peak;
  } cases[] = {{1, 1000, 0.8f}, {3, 1000, 0.8f}, {5, 3000, 0.1f}, {9, 0, 0},
               {12, 500, 0.5f}, {13, 500, 0.5f}, {15, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column));
    EXPECT_NEAR(o.high(c.column), c.peak, 0.02);
    EXPECT_NEAR(o.low(c.column), -c.peak, 0.02);
    if (c.hz > 0) {
      EXPECT_NEAR(LoudestBin(o, c.column) * binHz, c.hz, binHz);
      // -20 dB (a tenth) sits lower on the level scale than full scale.
      EXPECT_GT(o.level(c.column, LoudestBin(o, c.column)), c.peak > 0.5f ? 0.95f : 0.7f);
    } else {
      EXPECT_EQ(o.level(c.column, LoudestBin(o, c.column)), 0.0f);
    }
  }
}

// Overwrites the middle of `file` with zeros, keeping its size: a decoder would no longer hear
// the tone there.
void Blank(const std::filesystem::path& file) {
  const auto size = std::filesystem::file_size(file);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(size / 4));
  const std::string zeros(size / 2, '\0');
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(TrackOverviewTest, AKeptSummaryServesUntilItsChunkChanges) {
  TestFolder folder("overview");
  const auto chunk = folder.path() / "mic-0000.flac";
  const auto summary = ChunkSummary::FileFor(chunk);
  const std::vector<std::filesystem::path> chunks = {chunk};
  const double binHz = TrackOverview::ANALYSIS_RATE / 2.0 / TrackOverview::SPECTRUM_BINS;
  auto loudestHz = [&](int column) {
    const TrackOverview o = TrackOverview::Compute(chunks, 4.0, 4.0, 4, true);
    return LoudestBin(o, column) * binHz;
  };

  WriteTone(chunk, 1000, 0.8f, 4);
  EXPECT_NEAR(loudestHz(2), 1000, binHz);
  ASSERT_TRUE(std::filesystem::exists(summary));
  // The chunk's sound spoilt in place (same size): the kept summary still shows the tone, so
  // the chunk was not decoded again.
  Blank(chunk);
  EXPECT_NEAR(loudestHz(2), 1000, binHz);
  // A new chunk of another size: its own sound is shown, and kept.
  WriteTone(chunk, 3000, 0.8f, 3);
  EXPECT_NEAR(loudestHz(1), 3000, binHz);
  Blank(chunk);
  EXPECT_NEAR(loudestHz(1), 3000, binHz);
  // A damaged summary is made again from the chunk.
  WriteTone(chunk, 500, 0.8f, 3);
  EXPECT_NEAR(loudestHz(1), 500, binHz);
  std::filesystem::resize_file(summary, std::filesystem::file_size(summary) / 2);
  EXPECT_NEAR(loudestHz(1), 500, binHz);
  EXPECT_GT(std::filesystem::file_size(summary), 1000u);
}

}  // namespace
}  // namespace gh
