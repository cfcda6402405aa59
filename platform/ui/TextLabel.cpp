/*
 * Combines the label's fields with the user's text size into a TextStyle and fetches the matching
 * layout from the cache. The preferred sizes go through the same LayoutFor(), using the
 * rectangle's present width.
 */
#include "platform/ui/TextLabel.h"

#include "platform/core/SceneObject.h"
#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/LayoutRect.h"

namespace gh {

void TextLabel::Describe(SchemaBuilder<TextLabel>& s) {
  s.Field("text", &TextLabel::text)
      .Field("font", &TextLabel::font)
      .Field("fontSize", &TextLabel::fontSize)
      .Field("alignment", &TextLabel::alignment)
      .Field("wrap", &TextLabel::wrap)
      .Field("richText", &TextLabel::richText)
      .Field("bold", &TextLabel::bold)
      .Field("lineSpacing", &TextLabel::lineSpacing)
      .Field("maxLines", &TextLabel::maxLines)
      .Field("followTextDirection", &TextLabel::followTextDirection)
      .Field("largestTextScale", &TextLabel::largestTextScale)
      .Operation("SetText", &TextLabel::SetText);
}

TextStyle TextLabel::Style() const {
  TextStyle s;
  s.face = font;
  float scale = DisplayPreferences::Main().textScale();
  // Caps the scale, not the size: font size 36 at scale 2 with a cap of 1.5 gives 54.
  if (largestTextScale > 0 && scale > largestTextScale) scale = largestTextScale;
  s.fontSize = fontSize * scale;
  s.bold = bold;
  s.lineSpacing = lineSpacing;
  s.richText = richText;
  s.maxLines = maxLines;
  return s;
}

const TextLayout& TextLabel::LayoutFor(float width) const {
  // An unwrapped label passes 0 at any width, so resizing its rectangle does not remake the
  // layout.
  return cache_.Get(text, Style(), wrap ? width : 0);
}

float TextLabel::PreferredHeight() const {
  LayoutRect* rect = LayoutRect::Of(*object());
  return LayoutFor(rect ? rect->extent().x : 0).height();
}

// With `wrap` on, this measures lines already broken at the rectangle's width.
float TextLabel::PreferredWidth() const {
  LayoutRect* rect = LayoutRect::Of(*object());
  return LayoutFor(rect ? rect->extent().x : 0).width();
}

}  // namespace gh
