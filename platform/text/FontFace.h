// FontFace: one font file (one face of it, for collections), opened for shaping and for
// drawing its glyphs. Its measures are in font units; `unitsPerEm` converts them to sizes.
//
// Open() maps the file (nothing is read into memory up front) and returns nullptr when the file
// is missing or not a font. The drawing side (FreeType) is opened on first use. A face is owned
// by the FontChain that opened it and lives as long as it. Main thread only.
#pragma once

#include <memory>
#include <string>

struct hb_font_t;
struct FT_FaceRec_;

namespace gh {

class FontFace {
 public:
  static std::unique_ptr<FontFace> Open(const std::string& path, unsigned index);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& path() const { return path_; }
  // Whether the font has its own glyph for `c` (not the missing-glyph shape).
  bool Has(char32_t c) const;
  // The shaping font, scaled to font units.
  hb_font_t* shapingFont() const { return font_; }
  int unitsPerEm() const { return upem_; }
  // Height above and depth below the baseline, and the gap between lines, in font units.
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }  // positive, below the baseline
  int lineGap() const { return lineGap_; }
  // A font of coloured bitmaps at fixed sizes (emoji), scaled when drawn.
  bool colored() const { return colored_; }
  // The face for drawing, opened on first use; nullptr when FreeType cannot open it.
  FT_FaceRec_* drawingFace();

 private:
  FontFace() = default;

  std::string path_;
  unsigned index_ = 0;
  hb_font_t* font_ = nullptr;
  int upem_ = 1000;
  int ascender_ = 0, descender_ = 0, lineGap_ = 0;
  bool colored_ = false;
  bool drawingTried_ = false;
  FT_FaceRec_* drawing_ = nullptr;
};

}  // namespace gh
