// Makes the cat ball's assets into the generated folder given as the only argument:
//   video/CatBallBase.mp4    the ball idling: a dark glass ball with a slow inner glow (loops)
//   video/CatBallOn.mp4      switching on: the ball lights up from dark
//   video/CatBallOff.mp4     switching off: the light drains away
//   video/CatBallAlert.mp4   the alert: its coloured lights flashing round the ball (loops)
//   audio/CatBallAlert.wav   the alert: fast rising chirps
//   audio/CatBallNoise.wav   the background: a soft, dark room hiss (loops)
// All pictures are 384 x 384 at 15 pictures a second. Deterministic. Exits with 1 and a
// message naming the file when one cannot be written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "assets/common/ClipEncoder.h"
#include "platform/audio/WavWriter.h"

namespace {

namespace asset_tools = gh::asset_tools;

constexpr int SIZE = 384;
constexpr int FPS = 15;
constexpr int RATE = 44100;
constexpr double PI = std::numbers::pi;

struct Rgb {
  float r, g, b;
};

// The ball: glass shaded from the upper left, lit from inside by `glow` (0 dark .. 1 bright) in
// `tint`; `lights` (0..1) turns on a ring of coloured lights, `spin` turns the ring.
void DrawBall(std::vector<uint8_t>& rgba, float glow, Rgb tint, float lights, float spin) {
  const float c = SIZE / 2.0f;
  const float radius = SIZE * 0.34f;
  const Rgb colours[] = {{1, 0.15f, 0.1f}, {0.1f, 1, 0.3f}, {0.2f, 0.4f, 1}, {1, 0.85f, 0.1f}};
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const float dx = (x - c) / radius;
      const float dy = (y - c) / radius;
      const float d = std::sqrt(dx * dx + dy * dy);
      Rgb p = {0.043f, 0.043f, 0.078f};  // the dark room, the scenes' background
      // Light spilling round the ball.
      const float halo = glow * 0.35f * std::exp(-std::max(0.0f, d - 1) * 3.5f);
      p = {p.r + tint.r * halo, p.g + tint.g * halo, p.b + tint.b * halo};
      if (d < 1) {
        const float z = std::sqrt(1 - d * d);
        const float shade = std::clamp(0.25f + 0.75f * (-0.45f * dx - 0.55f * dy + 0.7f * z), 0.f, 1.f);
        const float inner = glow * std::pow(z, 1.5f);
        p = {0.05f + 0.12f * shade + tint.r * inner, 0.05f + 0.12f * shade + tint.g * inner,
             0.07f + 0.16f * shade + tint.b * inner};
        // The glass's highlight.
        const float hx = dx + 0.38f, hy = dy + 0.42f;
        const float spec = std::exp(-(hx * hx + hy * hy) * 18) * 0.8f;
        p = {p.r + spec, p.g + spec, p.b + spec};
        // The ring of lights on the ball's equator.
        if (lights > 0) {
          for (int k = 0; k < 8; ++k) {
            const float a = spin + k * PI / 4;
            const float lx = 0.78f * std::cos(a), ly = 0.22f * std::sin(a);
            if (std::sin(a) < -0.2f) continue;  // round the back
            const float ld = (dx - lx) * (dx - lx) + (dy - ly) * (dy - ly);
            const float on = lights * std::exp(-ld * 90);
            const Rgb& lc = colours[k % 4];
            p = {p.r + lc.r * on, p.g + lc.g * on, p.b + lc.b * on};
          }
        }
      }
      uint8_t* o = &rgba[(static_cast<size_t>(y) * SIZE + x) * 4];
      o[0] = static_cast<uint8_t>(std::clamp(p.r, 0.f, 1.f) * 255);
      o[1] = static_cast<uint8_t>(std::clamp(p.g, 0.f, 1.f) * 255);
      o[2] = static_cast<uint8_t>(std::clamp(p.b, 0.f, 1.f) * 255);
      o[3] = 255;
    }
  }
}

constexpr Rgb IDLE = {0.35f, 0.6f, 1.0f};
constexpr Rgb ALERT = {1.0f, 0.3f, 0.25f};

std::vector<float> AlertSound() {
  std::vector<float> out(static_cast<size_t>(RATE * 1.6));
  double phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    const double chirp = std::fmod(t, 0.2) / 0.2;  // eight chirps
    const double hz = 900 + 1400 * chirp;
    phase += hz / RATE;
    const double env = std::sin(PI * chirp) * (t < 1.5 ? 1.0 : (1.6 - t) * 10);
    out[i] = static_cast<float>(0.5 * env * (std::sin(2 * PI * phase) + 0.3 * std::sin(6 * PI * phase)));
  }
  return out;
}

std::vector<float> RoomNoise() {
  std::vector<float> out(static_cast<size_t>(RATE) * 4);
  uint32_t seed = 777;
  double low = 0, lower = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double white = (seed >> 8) / double(1 << 24) * 2 - 1;
    low += 0.05 * (white - low);
    lower += 0.01 * (white - lower);
    out[i] = static_cast<float>(0.9 * low + 1.5 * lower);
  }
  // Crossfade the end into the start so the loop has no seam.
  const size_t fade = RATE / 4;
  for (size_t i = 0; i < fade; ++i) {
    const float w = static_cast<float>(i) / fade;
    out[i] = out[i] * w + out[out.size() - fade + i] * (1 - w);
  }
  out.resize(out.size() - fade);
  return out;
}

bool WriteSound(const std::filesystem::path& path, const std::vector<float>& samples) {
  auto writer = gh::WavWriter::Create(path, 1, RATE, gh::WavWriter::Encoding::Int16);
  gh::Status written = writer.ok() ? gh::Status(gh::Ok()) : gh::Status(writer.error());
  if (written.ok()) written = (*writer)->Write(samples);
  if (written.ok()) written = (*writer)->Close();
  if (!written.ok()) {
    std::fprintf(stderr, "make_catball_assets: %s: %s\n", path.c_str(), written.message().c_str());
  }
  return written.ok();
}

bool Video(const std::filesystem::path& path, int frames,
           void (*draw)(std::vector<uint8_t>&, int, int)) {
  const asset_tools::ClipShape shape{SIZE, SIZE, FPS, frames, 600'000};
  const std::string err = asset_tools::WriteClip(
      path, shape, [&](std::vector<uint8_t>& rgba, int i) { draw(rgba, i, frames); });
  if (!err.empty()) std::fprintf(stderr, "make_catball_assets: %s: %s\n", path.c_str(), err.c_str());
  return err.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_catball_assets GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  std::filesystem::create_directories(root / "video");
  std::filesystem::create_directories(root / "audio");
  bool ok = true;
  ok &= Video(root / "video/CatBallBase.mp4", 2 * FPS, [](std::vector<uint8_t>& p, int i, int n) {
    DrawBall(p, 0.55f + 0.15f * std::sin(2 * PI * i / n), IDLE, 0, 0);
  });
  ok &= Video(root / "video/CatBallOn.mp4", FPS, [](std::vector<uint8_t>& p, int i, int n) {
    const float t = static_cast<float>(i) / (n - 1);
    DrawBall(p, 0.55f * t * t * (3 - 2 * t), IDLE, 0, 0);
  });
  ok &= Video(root / "video/CatBallOff.mp4", FPS, [](std::vector<uint8_t>& p, int i, int n) {
    const float t = 1 - static_cast<float>(i) / (n - 1);
    DrawBall(p, 0.55f * t * t, IDLE, 0, 0);
  });
  ok &= Video(root / "video/CatBallAlert.mp4", 2 * FPS, [](std::vector<uint8_t>& p, int i, int n) {
    const float flash = (i / 2) % 2 ? 1.0f : 0.45f;
    DrawBall(p, 0.8f, ALERT, flash, static_cast<float>(2 * PI * i / n));
  });
  ok &= WriteSound(root / "audio/CatBallAlert.wav", AlertSound());
  ok &= WriteSound(root / "audio/CatBallNoise.wav", RoomNoise());
  return ok ? 0 : 1;
}
