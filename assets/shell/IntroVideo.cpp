/*
 * Paints a short portrait clip in software and hands it to the encoder. WriteIntroVideo renders
 * the title once, then gives WriteClip a callback that turns a picture's index into seconds and
 * lets DrawFrame compute the pixels. DrawFrame layers background, glow, ghost, eyes and title in
 * that order. A picture depends only on its time and the title surface, so nothing carries over
 * from one to the next.
 */
#include "assets/shell/IntroVideo.h"

#include "assets/common/ClipEncoder.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>


namespace gh::shell_assets {
namespace {

constexpr int WIDTH = 576;  // a multiple of 64: some decoders' scalers write whole blocks
constexpr int HEIGHT = 1024;
constexpr int FPS = 30;
constexpr int FRAMES = 3 * FPS;

struct Rgb {
  float r, g, b;
};

// Eases from 0 to 1 with no slope at either end. The clamp lets callers pass times before or after
// their ramp; 0.25 gives 0.0625 * 2.5, about 0.156.
float Smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

// Coverage (0..1) of a ghost shape centred at (cx, cy) with radius r, for pixel (x, y).
float Ghost(float x, float y, float cx, float cy, float r, float t) {
  const float dx = x - cx;
  const float dy = y - cy;
  float inside;
  // Rows grow downward, so negative dy is above the centre. At dy = 0 both branches give r - |dx|,
  // and head and body join without a step.
  if (dy < 0) {
    inside = r - std::sqrt(dx * dx + dy * dy);  // the round head
  } else {
    // The hem ripples by 12% of r: for r = 95 it lies 118.75 pixels below the centre, give or take
    // 11.4.
    const float wave = 0.12f * r * std::sin(dx / r * 9.0f + t * 6.0f);
    const float side = r - std::abs(dx);
    const float hem = 1.25f * r + wave - dy;
    inside = std::min(side, hem);
  }
  // Turns the signed distance from the edge into a soft border one pixel wide: 0.5 on the edge,
  // 0.7 when 0.2 inside.
  return std::clamp(inside + 0.5f, 0.0f, 1.0f);
}

float Eye(float x, float y, float cx, float cy, float r) {
  const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
  return std::clamp(r - d + 0.5f, 0.0f, 1.0f);
}

// One RGBA frame at time t (seconds).
void DrawFrame(std::vector<uint8_t>& rgba, float t, const SDL_Surface* title) {
  // The rise takes the first 1.4 seconds. The fade starts at 2.4 and would end at 3.0, so the last
  // picture, at 89/30 seconds, is nearly black.
  const float appear = Smooth(t / 1.4f);
  const float fade = 1.0f - Smooth((t - 2.4f) / 0.6f);
  const float cx = WIDTH * 0.5f;
  const float cy = HEIGHT * 0.45f + (1.0f - appear) * 120.0f + 10.0f * std::sin(t * 2.2f);
  const float r = 95.0f;
  const Rgb bgTop{0.035f, 0.035f, 0.07f};
  const Rgb bgBottom{0.09f, 0.06f, 0.16f};
  const Rgb ghost{0.80f, 0.77f, 0.96f};
  const Rgb glow{0.24f, 0.72f, 0.66f};
  for (int y = 0; y < HEIGHT; ++y) {
    const float v = static_cast<float>(y) / HEIGHT;
    for (int x = 0; x < WIDTH; ++x) {
      Rgb c{bgTop.r + (bgBottom.r - bgTop.r) * v, bgTop.g + (bgBottom.g - bgTop.g) * v,
            bgTop.b + (bgBottom.b - bgTop.b) * v};
      const float dx = x - cx;
      const float dy = y - cy;
      // The glow is added to the background, not blended, so a channel's sum is clamped only when
      // stored.
      const float halo = appear * 0.35f * std::exp(-(dx * dx + dy * dy) / (2 * 160.0f * 160.0f));
      c = {c.r + glow.r * halo, c.g + glow.g * halo, c.b + glow.b * halo};
      const float g = Ghost(static_cast<float>(x), static_cast<float>(y), cx, cy, r, t) * appear;
      c = {c.r + (ghost.r - c.r) * g, c.g + (ghost.g - c.g) * g, c.b + (ghost.b - c.b) * g};
      const float eyes = std::max(Eye(x, y, cx - 34, cy - 10, 15), Eye(x, y, cx + 34, cy - 10, 15));
      const float e = eyes * appear;
      c = {c.r * (1 - e) + 0.06f * e, c.g * (1 - e) + 0.05f * e, c.b * (1 - e) + 0.1f * e};
      uint8_t* px = &rgba[(static_cast<size_t>(y) * WIDTH + x) * 4];
      // Adding 0.5 before the cast rounds to the nearest value: a channel of 0.5 is stored as 128.
      px[0] = static_cast<uint8_t>(std::clamp(c.r * fade, 0.0f, 1.0f) * 255.0f + 0.5f);
      px[1] = static_cast<uint8_t>(std::clamp(c.g * fade, 0.0f, 1.0f) * 255.0f + 0.5f);
      px[2] = static_cast<uint8_t>(std::clamp(c.b * fade, 0.0f, 1.0f) * 255.0f + 0.5f);
      px[3] = 255;
    }
  }
  if (!title) return;
  // The title fades in under the ghost once it has risen.
  const float a = Smooth((t - 0.9f) / 0.8f) * fade;
  const int ox = (WIDTH - title->w) / 2;
  const int oy = static_cast<int>(HEIGHT * 0.66f);
  for (int y = 0; y < title->h && oy + y < HEIGHT; ++y) {
    const auto* row = static_cast<const uint8_t*>(title->pixels) + y * title->pitch;
    for (int x = 0; x < title->w && ox + x < WIDTH; ++x) {
      // Alpha is the top byte of each ARGB8888 word. The text was rendered in white, so only its
      // coverage is read and the colour comes from ink.
      const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
      const float k = static_cast<float>((p >> 24) & 0xFF) / 255.0f * a;
      uint8_t* px = &rgba[(static_cast<size_t>(oy + y) * WIDTH + ox + x) * 4];
      const uint8_t ink[3] = {236, 234, 246};
      for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(px[i] + (ink[i] - px[i]) * k);
    }
  }
}

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// Gives null when any step fails. The caller owns the returned surface; the font and the first
// rendering are released here.
std::unique_ptr<SDL_Surface, SurfaceFree> RenderTitle(const std::filesystem::path& font) {
  if (TTF_Init() != 0) return nullptr;
  TTF_Font* f = TTF_OpenFont(font.c_str(), 64);
  if (!f) return nullptr;
  SDL_Surface* text = TTF_RenderUTF8_Blended(f, "ghosthunt", SDL_Color{255, 255, 255, 255});
  TTF_CloseFont(f);
  if (!text) return nullptr;
  // DrawFrame reads pixels as 32-bit words with alpha on top, so the layout is fixed here.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(text);
  return std::unique_ptr<SDL_Surface, SurfaceFree>(argb);
}

}  // namespace

std::string WriteIntroVideo(const std::filesystem::path& path,
                            const std::filesystem::path& titleFont) {
  auto title = RenderTitle(titleFont);
  if (!title) return "cannot draw the title with the font " + titleFont.string();
  const asset_tools::ClipShape shape{WIDTH, HEIGHT, FPS, FRAMES, 2'000'000};
  // Capturing by reference works because WriteClip makes its calls to the callback before it
  // returns, while title is alive.
  return asset_tools::WriteClip(path, shape, [&](std::vector<uint8_t>& rgba, int i) {
    DrawFrame(rgba, static_cast<float>(i) / FPS, title.get());
  });
}

}  // namespace gh::shell_assets
