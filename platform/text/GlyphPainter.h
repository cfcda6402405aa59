// GlyphPainter: draws shaped glyphs into a picture in memory. Outline glyphs are drawn at any
// size (placed to a fraction of a pixel across) in one ink colour; colour bitmap glyphs
// (emoji) keep their colours and are scaled from the font's nearest size to the asked one.
//
// The picture is 32-bit 0xAARRGGBB, not premultiplied; glyphs are laid over what is there.
// Nothing is drawn outside it. Main thread only.
#pragma once

#include <cstdint>

namespace gh {

struct GlyphCanvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // pixels from one row to the next
};

class GlyphPainter {
 public:
  // Draws glyph `glyph` of FontChain face `face`, `pixelSize` pixels per em, with its origin
  // (the pen on the baseline) at (x, baselineY). `ink` is 0xRRGGBB.
  static void Draw(GlyphCanvas& canvas, uint16_t face, uint32_t glyph, float pixelSize, float x,
                   int baselineY, uint32_t ink);
  // The box drawn for a character no font has: an outline `width` x `height` pixels standing
  // on the baseline at x.
  static void DrawBox(GlyphCanvas& canvas, float x, int baselineY, float width, float height,
                      uint32_t ink);
};

}  // namespace gh
