// TextLayout: a text shaped and broken into lines for a width, in canvas units.
//
// Each paragraph (the text between '\n's) takes its direction from its first strong character;
// its characters are shaped in runs of one font, weight and direction (FontChain picks the font
// of every grapheme cluster, so scripts and emoji each get a font that has them), and the runs
// of a line are placed in visual order. Lines break where the Unicode line rules allow (at
// spaces, between CJK characters, at Thai word boundaries), at '\n' always, and inside a word
// only when the word alone is wider than the width, then between grapheme clusters. A wrap
// width of 0 or less never wraps. With `maxLines` above 0 the text stops after that many
// lines, and when some of it is left out the last line ends with "…". With rich text the "<b>"
// markup is applied (TextMarkup); byte offsets here are into the plain text (without tags).
//
// Build() keeps its vectors' storage, so building again allocates only when the text grows.
// Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/TextShaper.h"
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

// A run of one font, weight and direction on one line.
struct TextSegment {
  size_t begin = 0;  // bytes of the plain text (begin == end for the "…" of a cut text)
  size_t end = 0;
  bool bold = false;
  bool rightToLeft = false;
  float x = 0;  // from the line's left end
  float width = 0;
};

// A glyph placed on its line; face NO_GLYPH_FACE is the box drawn for a character no font has.
struct TextGlyph {
  uint32_t glyph = 0;
  uint16_t face = 0;
  float x = 0;  // its origin, from the line's left end
  float y = 0;  // its origin, above the baseline
  float advance = 0;
};

struct TextLine {
  size_t firstSegment = 0;
  size_t segmentCount = 0;
  size_t firstGlyph = 0;
  size_t glyphCount = 0;
  size_t begin = 0;  // bytes of the plain text on this line (without the '\n' that ends it)
  size_t end = 0;
  float width = 0;  // without trailing spaces
  float top = 0;    // distance from the layout's top edge down to the line's top
  bool rightToLeft = false;  // its paragraph's direction
  // It ends inside a word, with the rest of the word on the next line: the word alone was wider
  // than the width (a break at no break opportunity of the line rules, and not cut for "…").
  bool brokenInWord = false;
};

class TextLayout {
 public:
  static constexpr uint16_t NO_GLYPH_FACE = 0xFFFF;
  static constexpr size_t NO_OFFSET = static_cast<size_t>(-1);

  // Lays out `text`. Returns false (and an empty layout) when no font at all can be found.
  bool Build(std::string_view text, const TextStyle& style, float wrapWidth);

  const TextStyle& style() const { return style_; }
  const std::string& plain() const { return plain_; }
  const std::vector<TextLine>& lines() const { return lines_; }
  // Whether `maxLines` left some of the text out (the last line then ends with "…").
  bool truncated() const { return truncated_; }
  const std::vector<TextSegment>& segments() const { return segments_; }
  const std::vector<TextGlyph>& glyphs() const { return glyphs_; }
  float width() const { return width_; }
  float height() const { return height_; }
  float lineHeight() const { return lineHeight_; }
  // From a line's top down to its baseline.
  float ascent() const { return ascent_; }
  // Whether some character is drawn as the missing-glyph box.
  bool hasMissingGlyphs() const { return missing_; }

  // Width of plain[begin, end) shaped on its own in the given weight, at the style's size.
  float Measure(size_t begin, size_t end, bool bold) const;
  // The line holding plain-text offset `offset` (the last line for the end of the text).
  size_t LineOf(size_t offset) const;
  // x of the caret at plain-text offset `offset` on its line (where the character after it
  // starts, in that character's direction).
  float XOf(size_t offset) const;
  // The caret position (a grapheme boundary) nearest to x on `line`.
  size_t OffsetAt(size_t line, float x) const;
  // The caret position next to `offset` on its line, one grapheme cluster to the left (step
  // -1) or right (+1) on screen; NO_OFFSET at the line's end that way.
  size_t VisualStep(size_t offset, int step) const;
  // Calls span(x0, x1) for each piece of `line` (left to right) that plain[begin, end) covers:
  // a range crossing a change of direction is several pieces on screen.
  template <typename Span>
  void ForEachSpan(size_t line, size_t begin, size_t end, Span&& span) const {
    const TextLine& l = lines_[line];
    for (size_t i = l.firstSegment; i < l.firstSegment + l.segmentCount; ++i) {
      const TextSegment& s = segments_[i];
      const size_t b = std::max(begin, s.begin), e = std::min(end, s.end);
      if (b >= e) continue;
      const float xb = SegmentX(s, b), xe = SegmentX(s, e);
      span(std::min(xb, xe), std::max(xb, xe));
    }
  }

 private:
  struct Item {
    size_t begin, end;
    uint8_t level;
    uint16_t face;
    bool bold;
    size_t firstShaped, shapedCount;
  };
  struct Paragraph {
    size_t begin, end;
    uint8_t level;
  };
  bool BoldAt(size_t offset) const;
  void ShapeParagraph(const Paragraph& p);
  void BreakParagraph(const Paragraph& p, float wrapWidth);
  // Adds the line plain[begin, end); with `ellipsis`, "…" after it.
  void AddLine(size_t begin, size_t end, uint8_t level, bool ellipsis);
  size_t ContentEnd(size_t begin, size_t end) const;
  float Width(size_t begin, size_t end) const { return prefix_[end] - prefix_[begin]; }
  float SegmentX(const TextSegment& s, size_t offset) const;
  // The longest run of whole grapheme clusters from `begin` no wider than `room` (at least one).
  size_t FitGraphemes(size_t begin, size_t end, float room) const;
  bool Full() const { return style_.maxLines > 0 && lines_.size() >= static_cast<size_t>(style_.maxLines); }

  TextStyle style_;
  std::string plain_;
  std::vector<TextRun> runs_;
  std::vector<TextLine> lines_;
  std::vector<TextSegment> segments_;
  std::vector<TextGlyph> glyphs_;
  // Work of Build(), kept for its storage.
  std::vector<Paragraph> paragraphs_;
  std::vector<Item> items_;
  std::vector<ShapedGlyph> shaped_;
  std::vector<uint8_t> levels_;    // per byte
  std::vector<float> prefix_;      // advance of plain[0, i), per byte
  std::vector<uint8_t> stops_;     // per byte and the end: 1 where a grapheme cluster starts
  std::vector<size_t> breaks_;
  std::vector<int32_t> order_;
  std::vector<uint8_t> runLevels_;
  std::vector<ShapedGlyph> ellipsis_;
  bool truncated_ = false;
  const std::vector<uint16_t>* chain_ = nullptr;
  const std::vector<uint16_t>* boldChain_ = nullptr;
  float width_ = 0;
  float height_ = 0;
  float lineHeight_ = 0;
  float ascent_ = 0;
  bool missing_ = false;
};

}  // namespace gh
