// ChunkSummary: one sound chunk seen from afar, kept in a small file beside the chunk
// (<chunk>.overview) so that the review's timeline of a long session is drawn without decoding
// hours of sound.
//
// A summary holds the chunk decoded at ANALYSIS_RATE (mono): the lowest and highest sample of
// each BUCKET_SAMPLES-sample bucket (the waveform), and SPECTRUM_COLUMNS_PER_SECOND spectra a
// second, each taken from an FFT_SIZE-point Hann window round the middle of its quarter second
// (moved inside the chunk at its edges): SPECTRUM_BINS bands from 0 Hz up to ANALYSIS_RATE / 2,
// each a level in 0..1 (0 at FLOOR_DB or below, 1 at a full-scale sine). Samples are kept to 16
// bits and levels to 8, which no picture of them can tell apart.
//
// The file records the size of the chunk it was made from; a summary whose chunk has another
// size now (a chunk that was still being written, or was replaced) is not used, and a damaged
// file is not either. Store() writes a temporary file and renames it, so a reader never sees
// half a summary.
//
// Any thread; two threads may make the summary of one chunk at once (the last rename wins, and
// both are the same).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/record/RecordFailure.h"

namespace gh {

class ChunkSummary {
 public:
  static constexpr int ANALYSIS_RATE = 16000;
  static constexpr int FFT_SIZE = 512;
  static constexpr int SPECTRUM_BINS = FFT_SIZE / 2;
  static constexpr float FLOOR_DB = -90.0f;
  static constexpr int BUCKET_SAMPLES = 160;  // 10 ms
  static constexpr int SPECTRUM_COLUMNS_PER_SECOND = 4;

  // The summary file of `chunk`.
  static std::filesystem::path FileFor(const std::filesystem::path& chunk);

  // The summary of mono samples at ANALYSIS_RATE.
  static ChunkSummary FromSamples(std::span<const float> mono);

  // The chunk's summary: the kept one when it is there and still matches the chunk, else made
  // by decoding the chunk and kept for next time (a summary that cannot be kept is logged, and
  // still given). `spectrum`: whether the spectra are wanted (without, a kept summary's spectra
  // are not read). Fails (Invalid, and logged) when the chunk cannot be decoded.
  static RecordStatus Get(const std::filesystem::path& chunk, bool spectrum, ChunkSummary* out);

  // Decodes `chunk` and writes its summary beside it. Fails when the chunk cannot be decoded or
  // the summary cannot be written.
  static RecordStatus Make(const std::filesystem::path& chunk);

  // Seconds of sound summarized.
  double seconds() const { return static_cast<double>(samples_) / ANALYSIS_RATE; }
  int buckets() const { return static_cast<int>(wave_.size() / 2); }
  float low(int bucket) const { return wave_[2 * static_cast<size_t>(bucket)] / 32767.0f; }
  float high(int bucket) const { return wave_[2 * static_cast<size_t>(bucket) + 1] / 32767.0f; }
  // Spectra held (none when they were not read, or the chunk is shorter than FFT_SIZE).
  int spectrumColumns() const { return static_cast<int>(spectrum_.size() / SPECTRUM_BINS); }
  float level(int column, int bin) const {
    return spectrum_[static_cast<size_t>(column) * SPECTRUM_BINS + bin] / 255.0f;
  }

 private:
  // Reads the kept summary of `chunk`; false when there is none that matches it.
  bool Load(const std::filesystem::path& chunk, uint64_t chunkBytes, bool spectrum);
  RecordStatus Store(const std::filesystem::path& chunk, uint64_t chunkBytes) const;
  static RecordStatus Decode(const std::filesystem::path& chunk, ChunkSummary* out);

  uint32_t samples_ = 0;
  std::vector<int16_t> wave_;     // low, high of each bucket
  std::vector<uint8_t> spectrum_;  // spectrumColumns() rows of SPECTRUM_BINS levels
  uint32_t spectrumColumnsStored_ = 0;
};

}  // namespace gh
