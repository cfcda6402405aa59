#include "platform/record/TrackOverview.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/audio/AudioDecoder.h"
#include "platform/core/Log.h"
#include "platform/record/Fft.h"

namespace gh {

TrackOverview TrackOverview::Compute(std::span<const std::filesystem::path> chunks,
                                     double chunkSeconds, double length, int columns,
                                     bool spectrogram, const std::atomic<bool>* cancel) {
  TrackOverview o;
  o.columns_ = std::max(1, columns);
  o.low_.assign(o.columns_, 0.0f);
  o.high_.assign(o.columns_, 0.0f);
  if (spectrogram) o.spectrum_.assign(static_cast<size_t>(o.columns_) * SPECTRUM_BINS, 0.0f);
  length = std::max(length, 1e-3);
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    auto decoded = AudioDecoder::DecodeFile(chunks[i], ANALYSIS_RATE, true);
    if (!decoded.ok()) {
      Log::Warning("Overview: " + decoded.message());
      ++o.unreadable_;
      continue;
    }
    o.AddChunk((*decoded)[0], static_cast<double>(i) * chunkSeconds, length, spectrogram);
  }
  return o;
}

void TrackOverview::AddChunk(const std::vector<float>& samples, double start, double length,
                             bool spectrogram) {
  const double perColumn = length / columns_;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = start + static_cast<double>(i) / ANALYSIS_RATE;
    const int c = static_cast<int>(t / perColumn);
    if (c < 0 || c >= columns_) continue;
    low_[c] = std::min(low_[c], samples[i]);
    high_[c] = std::max(high_[c], samples[i]);
  }
  if (!spectrogram || samples.size() < static_cast<size_t>(FFT_SIZE)) return;

  static const std::vector<float> hann = [] {
    std::vector<float> w(FFT_SIZE);
    for (int i = 0; i < FFT_SIZE; ++i) {
      w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (FFT_SIZE - 1)));
    }
    return w;
  }();
  std::vector<std::complex<float>> window(FFT_SIZE);
  const double end = start + static_cast<double>(samples.size()) / ANALYSIS_RATE;
  const int first = std::max(0, static_cast<int>(std::ceil(start / perColumn - 0.5)));
  for (int c = first; c < columns_; ++c) {
    const double middle = (c + 0.5) * perColumn;
    if (middle >= end) break;
    // The window round the column's middle, moved inside the chunk at its edges.
    const auto centre = static_cast<int64_t>((middle - start) * ANALYSIS_RATE);
    const int64_t from = std::clamp<int64_t>(centre - FFT_SIZE / 2, 0,
                                             static_cast<int64_t>(samples.size()) - FFT_SIZE);
    for (int k = 0; k < FFT_SIZE; ++k) window[k] = {samples[from + k] * hann[k], 0.0f};
    Fft::Transform(window);
    float* row = &spectrum_[static_cast<size_t>(c) * SPECTRUM_BINS];
    for (int b = 0; b < SPECTRUM_BINS; ++b) {
      // A full-scale sine gives |X| = FFT_SIZE / 4 under the Hann window.
      const float amplitude = std::abs(window[b]) / (FFT_SIZE / 4.0f);
      const float db = 20.0f * std::log10(std::max(amplitude, 1e-9f));
      row[b] = std::clamp((db - FLOOR_DB) / -FLOOR_DB, 0.0f, 1.0f);
    }
  }
}

}  // namespace gh
