/*
 * Paints an overview's spectrum levels as pixels, row by row. RowHz() gives each row its
 * frequency, Draw() turns that into a range of bands and takes the loudest, and Colour() maps the
 * level to a colour by blending between fixed stops. Nothing is kept between calls.
 */
#include "platform/record/SpectrogramPicture.h"

#include <algorithm>
#include <cmath>

namespace gh {

namespace {

// `at` must rise strictly from 0 to 1 through STOPS, as Colour() divides by the distance between
// neighbours. The channels are on a 0 to 255 scale, kept as floats for blending.
struct Stop {
  float at;
  float r, g, b;
};
constexpr Stop STOPS[] = {{0.0f, 0x10, 0x10, 0x24}, {0.35f, 0x3A, 0x1E, 0x78},
                          {0.6f, 0xB0, 0x30, 0x70}, {0.8f, 0xF0, 0x80, 0x30},
                          {1.0f, 0xFF, 0xF4, 0xB0}};

}  // namespace

void SpectrogramPicture::Colour(float level, uint8_t rgb[3]) {
  level = std::clamp(level, 0.0f, 1.0f);
  size_t i = 1;
  while (i + 1 < std::size(STOPS) && level > STOPS[i].at) ++i;
  const Stop& a = STOPS[i - 1];
  const Stop& b = STOPS[i];
  // Level 0.7 lies halfway between the stops at 0.6 and 0.8, so f is 0.5 and the colour is 208,
  // 88, 80.
  const float f = (level - a.at) / (b.at - a.at);
  rgb[0] = static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * f));
  rgb[1] = static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * f));
  rgb[2] = static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * f));
}

double SpectrogramPicture::RowHz(int y, int height) {
  const double up = (height - 1 - y + 0.5) / height;  // 0 at the bottom edge, 1 at the top
  return LOWEST_HZ * std::pow(HIGHEST_HZ / LOWEST_HZ, up);
}

void SpectrogramPicture::Draw(const TrackOverview& overview, int height, std::vector<uint8_t>* out) {
  height = std::max(1, height);
  const int width = overview.columns();
  // Filling with 255 sets the alpha bytes to opaque; Colour() writes only the first three bytes of
  // each pixel.
  out->assign(static_cast<size_t>(width) * height * 4, 255);
  const double binHz = HIGHEST_HZ / TrackOverview::SPECTRUM_BINS;
  for (int y = 0; y < height; ++y) {
    // Row y covers the bands from the middle of the row below to the middle of the row above;
    // the loudest is shown (at the bottom a band spans several rows).
    const double below = y + 1 < height ? RowHz(y + 1, height) : LOWEST_HZ;
    const double above = y > 0 ? RowHz(y - 1, height) : HIGHEST_HZ;
    const int binLow = std::clamp(static_cast<int>(std::lround((RowHz(y, height) + below) / 2 / binHz)),
                                  0, TrackOverview::SPECTRUM_BINS - 1);
    // Neighbouring rows share the same border, so no band between them is skipped. The lower limit
    // of binLow + 1 gives low rows, which are narrower than a band, one band to show.
    const int binHigh = std::clamp(static_cast<int>(std::lround((RowHz(y, height) + above) / 2 / binHz)),
                                   binLow + 1, TrackOverview::SPECTRUM_BINS);
    for (int x = 0; x < width; ++x) {
      float level = 0.0f;
      for (int b = binLow; b < binHigh; ++b) level = std::max(level, overview.level(x, b));
      uint8_t* px = &(*out)[(static_cast<size_t>(y) * width + x) * 4];
      Colour(level, px);
    }
  }
}

}  // namespace gh
