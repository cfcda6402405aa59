/*
 * Has HarfBuzz shape a run in a single reused buffer, then scales the positions from font units to
 * the asked size. The results are copied to `out` because the next call clears the buffer.
 */
#include "platform/text/TextShaper.h"

#include <hb.h>

#include "platform/text/FontChain.h"

namespace gh {

void TextShaper::Shape(std::string_view text, size_t begin, size_t end, uint16_t face,
                       bool rightToLeft, float size, std::vector<ShapedGlyph>& out) {
  if (end <= begin) return;
  static hb_buffer_t* buffer = hb_buffer_create();
  FontFace& font = FontChain::Main().Face(face);
  hb_buffer_clear_contents(buffer);
  // Passing the whole text with an offset and a length makes the clusters byte offsets in `text`,
  // not in the run.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(begin),
                     static_cast<int>(end - begin));
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // Fills in only what is still unset, such as the script, so the direction set above stands.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.shapingFont(), buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // With 1000 units per em and size 20, an advance of 500 becomes 10.
  const float scale = size / static_cast<float>(font.unitsPerEm());
  for (unsigned i = 0; i < count; ++i) {
    out.push_back({info[i].codepoint, face, static_cast<float>(pos[i].x_advance) * scale,
                   static_cast<float>(pos[i].x_offset) * scale,
                   static_cast<float>(pos[i].y_offset) * scale, info[i].cluster});
  }
}

}  // namespace gh
