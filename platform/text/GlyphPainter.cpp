/*
 * Draws one glyph at a time: FreeType rasterises it into the face's glyph slot, and the slot's
 * bitmap is then composited onto the canvas through Over. Draw takes the face from the font chain
 * and sends coloured fonts to a scaler that averages a stored bitmap, and the others to an outline
 * rendered at the exact size. The size set on an outline face stays in that face and is remembered
 * in a table by face index, so other code that resizes such a face would leave the table stale.
 * Pixels outside the canvas are skipped one by one or cut off by the loop bounds.
 */
#include "platform/text/GlyphPainter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/text/FontChain.h"

namespace gh {
namespace {

// Lays a pixel of straight colour (r, g, b) and alpha a (0..255) over a canvas pixel.
inline void Over(uint32_t& dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a == 0) return;
  const uint32_t da = dst >> 24;
  // An empty destination takes the source as it is, so whatever colour a fully transparent pixel
  // holds cannot tint the result.
  if (a == 255 || da == 0) {
    dst = (a << 24) | (r << 16) | (g << 8) | b;
    return;
  }
  const uint32_t keep = da * (255 - a) / 255;  // what shows of the old pixel
  const uint32_t oa = a + keep;
  // An average weighted by alpha: white at a = 128 over opaque black has keep = 127 and oa = 255,
  // giving 255 * 128 / 255 = 128. oa is never zero, because a is at least 1 here.
  auto mix = [&](uint32_t s, uint32_t d) { return (s * a + d * keep) / oa; };
  dst = (oa << 24) | (mix(r, (dst >> 16) & 0xFF) << 16) | (mix(g, (dst >> 8) & 0xFF) << 8) |
        mix(b, dst & 0xFF);
}

// The last size each face was set to, so a run of glyphs sets it once.
std::vector<float>& LastSizes() {
  static std::vector<float> sizes;
  return sizes;
}

void DrawOutline(GlyphCanvas& canvas, FT_Face f, uint16_t face, uint32_t glyph, float pixelSize,
                 float x, int baselineY, uint32_t ink) {
  auto& sizes = LastSizes();
  // New entries start at 0, a size Draw turns away before it gets here, so the first glyph of a
  // face cannot match and sets the size.
  if (sizes.size() <= face) sizes.resize(face + 1, 0);
  if (sizes[face] != pixelSize) {
    // Sizes are in 64ths of a point and 72 dpi makes a point a pixel, so 13.5 pixels is passed as
    // 864. On failure the table keeps its old entry and the next glyph tries again.
    if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) != 0) return;
    sizes[face] = pixelSize;
  }
  // Light hinting adjusts outlines only vertically, which leaves the sideways fraction of a pixel
  // applied below intact.
  if (FT_Load_Glyph(f, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return;
  FT_GlyphSlot slot = f->glyph;
  // The whole part of x places the bitmap and the rest shifts the outline before it is rasterised:
  // x = 10.25 gives whole = 10 and a shift of 16 64ths. floor keeps that rest from going negative
  // when x is left of the canvas.
  const float whole = std::floor(x);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((x - whole) * 64)), 0);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  // The loop reads one coverage byte per pixel, so a bitmap in another layout is not drawn.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  const int left = static_cast<int>(whole) + slot->bitmap_left;
  // bitmap_top counts upward from the baseline while canvas rows count downward, hence the
  // subtraction.
  const int top = baselineY - slot->bitmap_top;
  const uint32_t r = (ink >> 16) & 0xFF, g = (ink >> 8) & 0xFF, b = ink & 0xFF;
  for (int row = 0; row < static_cast<int>(bm.rows); ++row) {
    const int y = top + row;
    if (y < 0 || y >= canvas.height) continue;
    const unsigned char* src = bm.buffer + row * bm.pitch;
    uint32_t* dst = canvas.pixels + y * canvas.pitch;
    for (int col = 0; col < static_cast<int>(bm.width); ++col) {
      const int px = left + col;
      if (px < 0 || px >= canvas.width) continue;
      // Coverage serves as the alpha of the ink, so the top byte of `ink` has no effect.
      Over(dst[px], r, g, b, src[col]);
    }
  }
}

void DrawColor(GlyphCanvas& canvas, FT_Face f, uint32_t glyph, float pixelSize, float x,
               int baselineY) {
  if (FT_HAS_FIXED_SIZES(f) && f->num_fixed_sizes > 0) {
    // The smallest strike at least as big as asked (scaling down looks better than up).
    int best = 0;
    // With strikes of 32, 64 and 128 and 48 asked, 64 replaces 32 because 32 is too small, and 128
    // loses to 64. With 200 asked none is big enough, so the choice climbs to 128.
    for (int i = 0; i < f->num_fixed_sizes; ++i) {
      const float ppem = static_cast<float>(f->available_sizes[i].y_ppem) / 64;
      const float bestPpem = static_cast<float>(f->available_sizes[best].y_ppem) / 64;
      if ((ppem >= pixelSize && (bestPpem < pixelSize || ppem < bestPpem)) ||
          (bestPpem < pixelSize && ppem > bestPpem)) {
        best = i;
      }
    }
    if (FT_Select_Size(f, best) != 0) return;
  } else if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) != 0) {
    return;
  }
  if (FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0) return;
  FT_GlyphSlot slot = f->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  // Only four-byte colour pixels can be averaged below; blank glyphs, such as a space, also end
  // here.
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return;
  const float strike = static_cast<float>(f->size->metrics.y_ppem);
  // A 64-pixel strike drawn at 48 gives 0.75. A strike that reports no size is drawn unscaled.
  const float s = strike > 0 ? pixelSize / strike : 1;
  // The bitmap's place scaled, then each target pixel the average of the source pixels it
  // covers (premultiplied, as the font stores them).
  const float left = x + static_cast<float>(slot->bitmap_left) * s;
  const float top = static_cast<float>(baselineY) - static_cast<float>(slot->bitmap_top) * s;
  // Rounding outward takes in the target pixels that the scaled bitmap covers only in part.
  const int x0 = static_cast<int>(std::floor(left)), y0 = static_cast<int>(std::floor(top));
  const int x1 = static_cast<int>(std::ceil(left + static_cast<float>(bm.width) * s));
  const int y1 = static_cast<int>(std::ceil(top + static_cast<float>(bm.rows) * s));
  for (int y = std::max(y0, 0); y < std::min(y1, canvas.height); ++y) {
    // Maps the target row back to source rows: at scale 0.5 with top = 0, row 3 covers source rows
    // 6 up to 8.
    const float sy0 = (static_cast<float>(y) - top) / s, sy1 = (static_cast<float>(y + 1) - top) / s;
    const int ry0 = std::max(0, static_cast<int>(std::floor(sy0)));
    // The end is exclusive and at least one past the start, except beyond the bitmap's last row,
    // where the range is empty and n stays 0.
    const int ry1 = std::min(static_cast<int>(bm.rows), std::max(ry0 + 1, static_cast<int>(std::ceil(sy1))));
    uint32_t* dst = canvas.pixels + y * canvas.pitch;
    for (int xx = std::max(x0, 0); xx < std::min(x1, canvas.width); ++xx) {
      const float sx0 = (static_cast<float>(xx) - left) / s, sx1 = (static_cast<float>(xx + 1) - left) / s;
      const int rx0 = std::max(0, static_cast<int>(std::floor(sx0)));
      const int rx1 = std::min(static_cast<int>(bm.width), std::max(rx0 + 1, static_cast<int>(std::ceil(sx1))));
      uint32_t sb = 0, sg = 0, sr = 0, sa = 0, n = 0;
      for (int ry = ry0; ry < ry1; ++ry) {
        const unsigned char* p = bm.buffer + ry * bm.pitch + rx0 * 4;
        for (int rx = rx0; rx < rx1; ++rx, p += 4) {
          sb += p[0];
          sg += p[1];
          sr += p[2];
          sa += p[3];
          ++n;
        }
      }
      if (n == 0) continue;
      const uint32_t a = sa / n;
      // Besides skipping invisible pixels, this keeps the division by a below from dividing by
      // zero.
      if (a == 0) continue;
      // Back to straight colour for laying over.
      auto straight = [&](uint32_t v) { return std::min<uint32_t>(255, v / n * 255 / a); };
      // An average red of 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap at 255 matters
      // when a font stores a colour above its alpha.
      Over(dst[xx], straight(sr), straight(sg), straight(sb), a);
    }
  }
}

}  // namespace

void GlyphPainter::Draw(GlyphCanvas& canvas, uint16_t face, uint32_t glyph, float pixelSize,
                        float x, int baselineY, uint32_t ink) {
  if (pixelSize <= 0) return;
  FontFace& font = FontChain::Main().Face(face);
  FT_Face f = font.drawingFace();
  if (!f) return;
  if (font.colored()) {
    DrawColor(canvas, f, glyph, pixelSize, x, baselineY);
  } else {
    DrawOutline(canvas, f, face, glyph, pixelSize, x, baselineY, ink);
  }
}

void GlyphPainter::DrawBox(GlyphCanvas& canvas, float x, int baselineY, float width, float height,
                           uint32_t ink) {
  // Both ends are rounded before taking the last column, so x = 2.4 and width = 5 fill columns 2
  // to 6 inclusive.
  const int x0 = static_cast<int>(std::lround(x)), x1 = static_cast<int>(std::lround(x + width)) - 1;
  const int y1 = baselineY - 1, y0 = static_cast<int>(std::lround(static_cast<float>(baselineY) - height));
  // The stroke is a sixteenth of the height but never thinner than a pixel: a height of 40 gives
  // 2.5, rounded to 3.
  const int line = std::max(1, static_cast<int>(std::lround(height / 16)));
  const uint32_t r = (ink >> 16) & 0xFF, g = (ink >> 8) & 0xFF, b = ink & 0xFF;
  for (int y = std::max(y0, 0); y <= std::min(y1, canvas.height - 1); ++y) {
    for (int px = std::max(x0, 0); px <= std::min(x1, canvas.width - 1); ++px) {
      // Edges are measured from the unclipped box, so a box cut off by the canvas gets no false
      // side along the cut.
      const bool edge = y < y0 + line || y > y1 - line || px < x0 + line || px > x1 - line;
      if (edge) Over(canvas.pixels[y * canvas.pitch + px], r, g, b, 255);
    }
  }
}

}  // namespace gh
