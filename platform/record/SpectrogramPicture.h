// SpectrogramPicture: a track overview's spectrogram as an RGBA picture, one pixel column per
// overview column, frequencies from LOWEST_HZ at the bottom to HIGHEST_HZ at the top on a
// logarithmic scale (each octave as tall as the next, so voices and tones get the room rather
// than the hiss above them), quiet dark blue through violet and orange to pale yellow at full
// scale. The review draws it into its timeline; the export writes it as PNG. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/record/TrackOverview.h"

namespace gh {

class SpectrogramPicture {
 public:
  static constexpr double LOWEST_HZ = 50.0;
  static constexpr double HIGHEST_HZ = TrackOverview::ANALYSIS_RATE / 2.0;

  // `height` rows (at least 1); `out` gets width * height * 4 bytes, where width is
  // overview.columns(). An overview without a spectrogram gives the quiet colour throughout.
  static void Draw(const TrackOverview& overview, int height, std::vector<uint8_t>* out);
  // The colour of `level` (0..1) as R, G, B.
  static void Colour(float level, uint8_t rgb[3]);
  // The frequency at the middle of row `y` (0 at the top) of a picture `height` rows tall.
  static double RowHz(int y, int height);
};

}  // namespace gh
