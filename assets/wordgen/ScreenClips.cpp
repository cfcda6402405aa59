/*
 * Computes the screen pictures and the hum from formulas, with no source images or recordings.
 * WriteScreenClip gives the encoder a callback that runs Draw for a picture number; Draw asks Glow
 * for the brightness of each pixel and tints it green. FramesOf sets both the length of the clip
 * and the time scale inside Glow, so the two agree.
 */
#include "assets/wordgen/ScreenClips.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/common/ClipEncoder.h"

namespace gh::wordgen_assets {

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 192;
constexpr int FPS = 24;
constexpr double PI = std::numbers::pi;

int FramesOf(ScreenClip clip) { return clip == ScreenClip::Base ? 4 * FPS : FPS; }

// Brightness 0..1 of pixel (x, y) at picture `i` of the clip.
double Glow(ScreenClip clip, int i, int x, int y) {
  const double u = double(x) / WIDTH - 0.5, v = double(y) / HEIGHT - 0.5;
  const double vignette = std::max(0.0, 1.0 - 1.6 * (u * u + v * v));
  const double t = double(i) / FramesOf(clip);
  // The pattern repeats every 3 rows and drifts by two whole periods per clip, so the Base loop
  // joins up.
  const double scan = 0.85 + 0.15 * std::sin(2 * PI * (y / 3.0 + 2 * t));
  const double base = 0.55 * vignette * scan;
  switch (clip) {
    case ScreenClip::Base:
      return base * (0.95 + 0.05 * std::sin(2 * PI * 3 * t));  // three slow breaths per loop
    case ScreenClip::On: {
      // Fully open at t = 0.625, picture 15 of 24; at picture 0 only the three rows around the
      // middle are lit.
      const double open = std::min(1.0, t * 1.6);  // the line opens from the middle
      const double band = std::abs(v) < 0.5 * open + 0.01 ? 1.0 : 0.0;
      const double flash = t < 0.2 ? 1.0 + 2.0 * (0.2 - t) * 5 : 1.0;
      // The flash starts at 3 times the glow, 0.55 * 3 = 1.65 in the middle, so it is cut to 1
      // before Draw scales it to bytes.
      return std::min(1.0, base * band * flash + (std::abs(v) < 0.01 ? 1.0 - t : 0.0));
    }
    case ScreenClip::Off: {
      const double close = std::max(0.0, 1.0 - t * 2.0);
      if (close > 0) return std::abs(v) < 0.5 * close + 0.01 ? base + (1 - close) * 0.6 : 0.0;
      // An ellipse reaching about 13 pixels sideways and 5 up and down; it starts at full
      // brightness at t = 0.5 and fades towards the end.
      const double dot = std::max(0.0, 1.0 - std::hypot(u * 4, v * 6) * 6) * (1.0 - t) * 2.0;
      return std::min(1.0, dot);
    }
  }
  return 0;
}

void Draw(std::vector<uint8_t>& rgba, ScreenClip clip, int i) {
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const double g = Glow(clip, i, x, y);
      uint8_t* px = &rgba[(static_cast<size_t>(y) * WIDTH + x) * 4];
      // A green phosphor.
      px[0] = static_cast<uint8_t>(40 * g);
      px[1] = static_cast<uint8_t>(235 * g);
      px[2] = static_cast<uint8_t>(160 * g);
      px[3] = 255;
    }
  }
}

}  // namespace

Status WriteScreenClip(const std::filesystem::path& path, ScreenClip clip) {
  const asset_tools::ClipShape shape{WIDTH, HEIGHT, FPS, FramesOf(clip), 600'000};
  const std::string err = asset_tools::WriteClip(
      path, shape, [clip](std::vector<uint8_t>& rgba, int i) { Draw(rgba, clip, i); });
  // The path goes into the message because the caller prints nothing else to name the file.
  if (!err.empty()) return Error{path.string() + ": " + err};
  return Ok();
}

std::vector<float> DeviceHum() {
  constexpr int RATE = 48000;
  std::vector<float> out(4 * RATE);
  for (size_t i = 0; i < out.size(); ++i) {
    // In 4 s the tones make 240, 480, 720 and 6000 cycles and the slow swell of the highest makes
    // 2.
    const double t = double(i) / RATE;
    // Whole numbers of cycles in 4 s, so the loop has no seam.
    const double v = 0.5 * std::sin(2 * PI * 60 * t) + 0.25 * std::sin(2 * PI * 120 * t) +
                     0.12 * std::sin(2 * PI * 180 * t) +
                     0.05 * std::sin(2 * PI * 1500 * t) * (0.5 + 0.5 * std::sin(2 * PI * 0.5 * t));
    out[i] = static_cast<float>(0.18 * v);
  }
  return out;
}

}  // namespace gh::wordgen_assets
