/*
 * A font file is opened through two libraries: HarfBuzz at once, for metrics and character lookup,
 * and FreeType only when drawingFace is first called. The path and index are kept so that the
 * second opening reaches the same face.
 */
#include "platform/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include "platform/core/Log.h"

namespace gh {
namespace {

// The FreeType library every drawing face is opened with; made on first use, kept for the
// program's life (faces are closed before it by their owners' destruction order).
FT_Library DrawingLibrary() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      Log::Error("text: cannot start the glyph renderer");
      return static_cast<FT_Library>(nullptr);
    }
    return l;
  }();
  return library;
}

}  // namespace

std::unique_ptr<FontFace> FontFace::Open(const std::string& path, unsigned index) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return nullptr;
  hb_face_t* face = hb_face_create(blob, index);
  // The face holds its own reference to the blob, so only this function's reference is dropped
  // here; the same goes for the face once the font is made.
  hb_blob_destroy(blob);
  // HarfBuzz returns an empty face for data it cannot read, not null, so the glyph count is the
  // test.
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return nullptr;
  }
  std::unique_ptr<FontFace> f(new FontFace());
  f->path_ = path;
  f->index_ = index;
  f->upem_ = static_cast<int>(hb_face_get_upem(face));
  f->colored_ = hb_ot_color_has_png(face) || hb_ot_color_has_layers(face);
  f->font_ = hb_font_create(face);
  hb_face_destroy(face);
  // Scaling to the units per em keeps metrics in font units: with 2048 per em, an ascender of 1024
  // is half the text size.
  hb_font_set_scale(f->font_, f->upem_, f->upem_);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(f->font_, &extents);
  f->ascender_ = extents.ascender;
  // HarfBuzz gives the descender as negative below the baseline; it is stored as a positive depth.
  f->descender_ = -extents.descender;
  f->lineGap_ = extents.line_gap;
  return f;
}

FontFace::~FontFace() {
  if (drawing_) FT_Done_Face(drawing_);
  if (font_) hb_font_destroy(font_);
}

bool FontFace::Has(char32_t c) const {
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the font's missing-character box, so it does not count.
  return hb_font_get_nominal_glyph(font_, c, &glyph) && glyph != 0;
}

FT_FaceRec_* FontFace::drawingFace() {
  // A failed opening is remembered too, so it is neither retried nor logged again.
  if (drawingTried_) return drawing_;
  drawingTried_ = true;
  FT_Library library = DrawingLibrary();
  if (!library || FT_New_Face(library, path_.c_str(), static_cast<FT_Long>(index_), &drawing_) != 0) {
    drawing_ = nullptr;
    Log::Error("text: cannot open " + path_ + " for drawing");
  }
  return drawing_;
}

}  // namespace gh
