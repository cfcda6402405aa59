/*
 * Builds a fixed number of timeline columns from chunk summaries. Compute() sizes the arrays and
 * walks the chunks in order, and AddChunk() merges each one at its start time. Waveform columns
 * widen with every bucket that touches them, while spectrum columns take a single sample in time.
 */
#include "platform/record/TrackOverview.h"

#include <algorithm>
#include <cmath>

namespace gh {

TrackOverview TrackOverview::Compute(std::span<const std::filesystem::path> chunks,
                                     double chunkSeconds, double length, int columns,
                                     bool spectrogram, const std::atomic<bool>* cancel) {
  TrackOverview o;
  // At least one column and a length above zero keep perColumn in AddChunk() from being zero or
  // undefined.
  o.columns_ = std::max(1, columns);
  o.low_.assign(o.columns_, 0.0f);
  o.high_.assign(o.columns_, 0.0f);
  if (spectrogram) o.spectrum_.assign(static_cast<size_t>(o.columns_) * SPECTRUM_BINS, 0.0f);
  length = std::max(length, 1e-3);
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    ChunkSummary summary;
    if (ChunkSummary::Get(chunks[i], spectrogram, &summary)) {
      ++o.unreadable_;
      // The index still moves on, so later chunks keep their place: with 10 s chunks, chunk 2
      // starts at 20 s even if chunk 1 was skipped.
      continue;
    }
    o.AddChunk(summary, static_cast<double>(i) * chunkSeconds, length);
  }
  return o;
}

void TrackOverview::AddChunk(const ChunkSummary& summary, double start, double length) {
  const double perColumn = length / columns_;
  const double end = start + summary.seconds();
  constexpr double BUCKET = static_cast<double>(ChunkSummary::BUCKET_SAMPLES) / ANALYSIS_RATE;
  for (int b = 0; b < summary.buckets(); ++b) {
    const double from = start + b * BUCKET;
    const double to = std::min(from + BUCKET, end);
    const int first = std::max(0, static_cast<int>(from / perColumn));
    // The last column the bucket reaches into (its end is not in it).
    const int last = std::min(columns_ - 1, static_cast<int>(std::ceil(to / perColumn)) - 1);
    // Buckets come in time order, so once one starts past the right edge the rest do too.
    if (first >= columns_) break;
    // The max gives a bucket at least its first column when rounding puts `last` before it.
    for (int c = first; c <= std::max(first, last); ++c) {
      low_[c] = std::min(low_[c], summary.low(b));
      high_[c] = std::max(high_[c], summary.high(b));
    }
  }
  if (spectrum_.empty() || summary.spectrumColumns() == 0) return;
  // The first column whose middle is not before the chunk. With start 10 and 4 s columns this is
  // ceil(2.5 - 0.5) = 2, whose middle is exactly 10.
  const int firstColumn = std::max(0, static_cast<int>(std::ceil(start / perColumn - 0.5)));
  for (int c = firstColumn; c < columns_; ++c) {
    const double middle = (c + 0.5) * perColumn;
    if (middle >= end) break;
    if (middle < start) continue;
    const int s = std::min(summary.spectrumColumns() - 1,
                           static_cast<int>((middle - start) * ChunkSummary::SPECTRUM_COLUMNS_PER_SECOND));
    float* row = &spectrum_[static_cast<size_t>(c) * SPECTRUM_BINS];
    for (int bin = 0; bin < SPECTRUM_BINS; ++bin) row[bin] = summary.level(s, bin);
  }
}

}  // namespace gh
