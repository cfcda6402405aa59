// TextShaper: turns a run of text in one face and one direction into positioned glyphs, by the
// font's own rules (Arabic joining, Indic conjuncts, marks on their letters, emoji sequences).
//
// Keeps one shaping buffer between calls. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gh {

struct ShapedGlyph {
  uint32_t glyph = 0;   // the face's glyph index
  uint16_t face = 0;    // a FontChain face index
  float advance = 0;    // how far the pen moves after it, in the size's units
  float dx = 0, dy = 0;  // its offset from the pen (dy upward)
  size_t cluster = 0;   // byte offset in the text of the first character it draws
};

class TextShaper {
 public:
  // Appends the glyphs of text[begin, end) drawn in `face` at `size` units per em, in visual
  // order (left to right on screen; a right-to-left run's last character comes first). The
  // whole text is given as context, so letters join across the run's ends.
  static void Shape(std::string_view text, size_t begin, size_t end, uint16_t face, bool rightToLeft,
                    float size, std::vector<ShapedGlyph>& out);
};

}  // namespace gh
