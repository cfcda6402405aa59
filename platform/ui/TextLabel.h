// TextLabel: a text drawn in its object's rectangle: face, size (canvas units, times the user's
// text size, DisplayPreferences), colour,
// alignment, wrapping at the rectangle's width, and the "<b>...</b>" markup when `richText` is
// on. Text that does not fit overflows the rectangle (it is not cut), unless `maxLines` (0 for
// no limit) stops it: then its last shown line ends with "…". With `followTextDirection` the
// alignment's left and right mean the start and the end of each paragraph's own direction, so
// a right-to-left paragraph (Arabic, Hebrew) set "TopLeft" reads from the right edge; for
// labels that show what people wrote. `largestTextScale` (0 for no limit) caps how far the
// user's text size enlarges this label: 1 keeps a wordmark at its drawn size, a larger figure
// lets a label in a fixed-size bar grow only as far as its room allows.
//
// The layout (line breaks, measures) is remade only when the text, the style or the width
// changes; the renderer likewise rasterizes it once and keeps the picture until then (or until
// its colour changes; opacity alone never makes a new picture). Main thread only.
#pragma once

#include <string>

#include "platform/ui/Graphic.h"
#include "platform/ui/TextAlignment.h"
#include "platform/ui/CachedTextLayout.h"

namespace gh {

class TextLabel : public Graphic {
 public:
  TextLabel() { color = {0.1f, 0.1f, 0.1f, 1}; }

  std::string text;
  std::string font = "DejaVuSans";
  float fontSize = 36;
  TextAlignment alignment = TextAlignment::TopLeft;
  bool wrap = true;
  bool richText = true;
  bool bold = false;
  float lineSpacing = 1.0f;
  int maxLines = 0;
  bool followTextDirection = false;
  float largestTextScale = 0;

  static void Describe(SchemaBuilder<TextLabel>& s);
  GraphicKind kind() const override { return GraphicKind::TextLabel; }
  const std::string* ShownText() const override { return &text; }

  void SetText(std::string t) { text = std::move(t); }
  // The height the text needs at the rectangle's laid-out width (all of its lines).
  float PreferredHeight() const;
  // The width of the longest line, unwrapped lines at their natural width.
  float PreferredWidth() const;

  // The layout for `width` (the rectangle's laid-out width), remade if anything changed.
  // `version` moves each time the layout is remade.
  const TextLayout& LayoutFor(float width) const;
  uint64_t layoutVersion() const { return cache_.version(); }

 private:
  TextStyle Style() const;

  mutable CachedTextLayout cache_;
};

}  // namespace gh
