// TrackOverview: a recorded sound track seen from afar, for the review's timeline: per column of
// the timeline the lowest and highest sample (the waveform) and, when asked, the spectrum around
// the column's middle (the spectrogram), computed from the track's decoded chunks.
//
// Compute() decodes each chunk in turn at ANALYSIS_RATE (mono) and places it at
// index * chunkSeconds on a timeline `length` seconds long cut into `columns` columns. A chunk
// that cannot be decoded (a damaged file) leaves its columns empty and is counted in
// unreadableChunks; the rest are still shown. Columns no sound reaches stay at 0. Decoding costs
// seconds per hour of sound, so callers run it off the main thread; `cancel`, when set, ends it
// early (after the chunk being decoded), with what was done so far.
// The spectrogram's rows are SPECTRUM_BINS bands from 0 Hz up to ANALYSIS_RATE / 2, each a level
// in 0..1 (0 at FLOOR_DB or below, 1 at full scale), from a FFT_SIZE-point Hann window.
//
// Any thread (it touches nothing shared).
#pragma once

#include <atomic>
#include <filesystem>
#include <span>
#include <vector>

namespace gh {

class TrackOverview {
 public:
  static constexpr int ANALYSIS_RATE = 16000;
  static constexpr int FFT_SIZE = 512;
  static constexpr int SPECTRUM_BINS = FFT_SIZE / 2;
  static constexpr float FLOOR_DB = -90.0f;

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
  void AddChunk(const std::vector<float>& samples, double start, double length, bool spectrogram);

  int columns_ = 0;
  std::vector<float> low_, high_;
  std::vector<float> spectrum_;
  int unreadable_ = 0;
};

}  // namespace gh
