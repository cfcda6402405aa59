// TextLayout: a text broken into lines for a width, measured with the UI fonts, in canvas
// units. Lines break at spaces when the next word would pass the width, at '\n' always, and
// inside a word only when the word alone is wider than the width. A wrap width of 0 or less
// never wraps. With rich text the "<b>" markup is applied (TextMarkup); the byte offsets kept
// here are into the plain text (without tags).
//
// With style.maxLines above 0 a text that needs more lines keeps only that many: the last one is
// filled with as many code points of its paragraph as fit (so a single long word or name is cut
// between letters, not moved to a line of its own) and ends with "…", still within the wrap
// width; the plain text is cut with it (plain() ends with the "…"); truncated() tells that this
// happened.
//
// Build() keeps its vectors' storage, so building again allocates only when the text grows.
// Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/TextMarkup.h"

namespace gh {

struct TextStyle {
  std::string face = "DejaVuSans";
  float fontSize = 36;
  bool bold = false;        // the whole text
  float lineSpacing = 1.0f;  // multiple of the font's line height
  bool richText = true;
  int maxLines = 0;  // 0: no limit
};

struct TextSegment {
  size_t begin = 0;  // bytes of the plain text
  size_t end = 0;
  bool bold = false;
  float x = 0;  // from the line's left end
  float width = 0;
};

struct TextLine {
  size_t firstSegment = 0;
  size_t segmentCount = 0;
  size_t begin = 0;  // bytes of the plain text on this line (without the '\n' that ends it)
  size_t end = 0;
  float width = 0;  // without trailing spaces
  float top = 0;    // distance from the layout's top edge down to the line's top
};

class TextLayout {
 public:
  // Lays out `text`. Returns false (and an empty layout) when the font cannot be found.
  bool Build(std::string_view text, const TextStyle& style, float wrapWidth);

  const TextStyle& style() const { return style_; }
  const std::string& plain() const { return plain_; }
  const std::vector<TextLine>& lines() const { return lines_; }
  const std::vector<TextSegment>& segments() const { return segments_; }
  float width() const { return width_; }
  float height() const { return height_; }
  float lineHeight() const { return lineHeight_; }
  bool truncated() const { return truncated_; }

  // Width of plain[begin, end) in the given weight, at the style's size.
  float Measure(size_t begin, size_t end, bool bold) const;
  // The line holding plain-text offset `offset` (the last line for the end of the text).
  size_t LineOf(size_t offset) const;
  // x of plain-text offset `offset` on its line.
  float XOf(size_t offset) const;
  // Plain-text offset nearest to x on `line`.
  size_t OffsetAt(size_t line, float x) const;

 private:
  void AddSegment(size_t begin, size_t end, bool bold);
  void EndLine(size_t end);
  bool BoldAt(size_t offset) const;

  TextStyle style_;
  std::string plain_;
  std::vector<TextRun> runs_;
  std::vector<TextLine> lines_;
  std::vector<TextSegment> segments_;
  float width_ = 0;
  float height_ = 0;
  float lineHeight_ = 0;
  float cursorX_ = 0;
  bool truncated_ = false;
};

}  // namespace gh
