// TrackOverview: a recorded sound track seen from afar, for the review's timeline: per column of
// the timeline the lowest and highest sample (the waveform) and, when asked, the spectrum near
// the column's middle (the spectrogram), put together from the chunks' summaries (ChunkSummary).
//
// Compute() takes each chunk's summary in turn (the one kept beside the chunk, or one made by
// decoding the chunk and kept for next time) and places it at index * chunkSeconds on a timeline
// `length` seconds long cut into `columns` columns. Each column's waveform spans every bucket of
// sound that falls in it (a column narrower than a bucket shows the bucket's); its spectrum is
// the chunk's spectrum nearest the column's middle. A chunk that cannot be decoded (a damaged
// file) leaves its columns empty and is counted in unreadableChunks; the rest are still shown.
// Columns no sound reaches stay at 0. With summaries kept, an hour of sound takes milliseconds;
// without, decoding costs seconds per hour, so callers run it off the main thread; `cancel`,
// when set, ends it early (after the chunk at hand), with what was done so far.
// The spectrogram's rows are SPECTRUM_BINS bands from 0 Hz up to ANALYSIS_RATE / 2, each a level
// in 0..1 (see ChunkSummary).
//
// Any thread (two threads may summarize the same chunks at once).
#pragma once

#include <atomic>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/record/ChunkSummary.h"

namespace gh {

class TrackOverview {
 public:
  static constexpr int ANALYSIS_RATE = ChunkSummary::ANALYSIS_RATE;
  static constexpr int SPECTRUM_BINS = ChunkSummary::SPECTRUM_BINS;

  static TrackOverview Compute(std::span<const std::filesystem::path> chunks, double chunkSeconds,
                               double length, int columns, bool spectrogram,
                               const std::atomic<bool>* cancel = nullptr);

  int columns() const { return columns_; }
  bool hasSpectrogram() const { return !spectrum_.empty(); }
  float low(int column) const { return low_[column]; }
  float high(int column) const { return high_[column]; }
  // The level of band `bin` (0: lowest) in `column`; 0 without a spectrogram.
  float level(int column, int bin) const {
    return spectrum_.empty() ? 0.0f : spectrum_[static_cast<size_t>(column) * SPECTRUM_BINS + bin];
  }
  int unreadableChunks() const { return unreadable_; }

 private:
  void AddChunk(const ChunkSummary& summary, double start, double length);

  int columns_ = 0;
  std::vector<float> low_, high_;
  std::vector<float> spectrum_;
  int unreadable_ = 0;
};

}  // namespace gh
