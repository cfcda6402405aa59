/*
 * Turns a string into positioned glyphs in passes that Build runs in a fixed order: split the
 * plain text into paragraphs, shape each one into items, sum the advances into prefix_, then break
 * and place lines. Breaking measures candidates with Width on prefix_, and AddLine copies glyphs
 * out of shaped_, so no text is shaped again per line. The caret queries work from lines_,
 * segments_, stops_ and prefix_ as the last Build left them. Offsets are bytes of plain_
 * throughout, while glyph and segment x positions are relative to their own line.
 */
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/text/FontChain.h"
#include "platform/text/TextBidi.h"
#include "platform/text/TextBreaks.h"

namespace gh {
namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
// The advance of the missing-glyph box, in ems.
constexpr float BOX_ADVANCE = 0.6f;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The style's bold overrides the runs; otherwise the run holding the offset decides, and an offset
// outside them all is regular.
bool TextLayout::BoldAt(size_t offset) const {
  if (style_.bold) return true;
  for (const TextRun& r : runs_) {
    if (offset >= r.begin && offset < r.end) return r.bold;
  }
  return false;
}

// Trailing spaces and tabs stay in a line's byte range but are left out when its width is measured
// or its glyphs are placed. A range of nothing but spaces gives back `begin`.
size_t TextLayout::ContentEnd(size_t begin, size_t end) const {
  while (end > begin && IsSpace(plain_[end - 1])) --end;
  return end;
}

// Picks a font for each grapheme cluster and grows the last item while face, weight and level stay
// the same, then shapes each item whole so that the shaper sees neighbouring characters together.
// Needs levels_ filled for the paragraph and stops_ already sized.
void TextLayout::ShapeParagraph(const Paragraph& p) {
  FontChain& fonts = FontChain::Main();
  breaks_.clear();
  TextBreaks::GraphemeBreaks(plain_, p.begin, p.end, breaks_);
  // The last font found is remembered per weight, indexed by `bold`, so a bold word in the middle
  // of regular text does not disturb the hint for the text after it.
  uint16_t previous[2] = {FontChain::NO_FONT, FontChain::NO_FONT};
  const size_t firstItem = items_.size();
  size_t start = p.begin;
  for (size_t end : breaks_) {
    stops_[start] = 1;
    const bool bold = BoldAt(start);
    const uint16_t face = fonts.Pick(bold ? *boldChain_ : *chain_, plain_, start, end, previous[bold]);
    if (face != FontChain::NO_FONT) previous[bold] = face;
    const uint8_t level = levels_[start];
    if (items_.size() > firstItem) {
      Item& last = items_.back();
      // Clusters without a font are never merged: each becomes its own item and so gets its own
      // box. Starting at firstItem keeps an item from growing across a paragraph's '\n'.
      if (last.end == start && last.face == face && last.bold == bold && last.level == level &&
          face != FontChain::NO_FONT) {
        last.end = end;
        start = end;
        continue;
      }
    }
    items_.push_back({start, end, level, face, bold, 0, 0});
    start = end;
  }
  const float size = style_.fontSize;
  for (size_t i = firstItem; i < items_.size(); ++i) {
    Item& item = items_[i];
    item.firstShaped = shaped_.size();
    if (item.face == FontChain::NO_FONT) {
      missing_ = true;
      // The box carries the item's first byte as its cluster, so the prefix sums and AddLine treat
      // it like a shaped glyph.
      shaped_.push_back({0, NO_GLYPH_FACE, BOX_ADVANCE * size, 0, 0, item.begin});
    } else {
      TextShaper::Shape(plain_, item.begin, item.end, item.face, item.level & 1, size, shaped_);
    }
    item.shapedCount = shaped_.size() - item.firstShaped;
  }
}

// Appends one line with its segments and glyphs. Segments are first collected in logical order,
// then reordered by level and laid out from x = 0 rightwards, so glyphs_ also ends up in visual
// order by segment.
void TextLayout::AddLine(size_t begin, size_t end, uint8_t level, bool ellipsis) {
  TextLine line;
  line.firstSegment = segments_.size();
  line.firstGlyph = glyphs_.size();
  line.begin = begin;
  line.end = end;
  line.top = static_cast<float>(lines_.size()) * lineHeight_;
  line.rightToLeft = level & 1;
  const size_t content = ContentEnd(begin, end);
  // The line's pieces of the items, in logical order, then placed in visual order.
  const size_t firstPiece = segments_.size();
  runLevels_.clear();
  for (const Item& item : items_) {
    // items_ covers the whole text, so each item is clipped to this line. Clipping to `content`
    // rather than `end` is what leaves trailing spaces without a segment.
    const size_t b = std::max(item.begin, begin), e = std::min(item.end, content);
    if (b >= e) continue;
    TextSegment s;
    s.begin = b;
    s.end = e;
    s.bold = item.bold;
    s.rightToLeft = item.level & 1;
    segments_.push_back(s);
    runLevels_.push_back(item.level);
  }
  if (ellipsis) {
    truncated_ = true;
    // The empty range marks this segment as the "…" for the placing loop below and for XOf. It
    // takes the paragraph's level, so it is ordered like text of the paragraph's own direction.
    segments_.push_back({content, content, false, static_cast<bool>(level & 1), 0, 0});
    runLevels_.push_back(level);
  }
  const size_t count = segments_.size() - firstPiece;
  TextBidi::VisualOrder(runLevels_.data(), count, order_);
  // Place them: the visual order is written back over the logical one.
  std::vector<TextSegment>& segs = segments_;
  thread_local std::vector<TextSegment> logical;
  // The reordering writes into segments_ in place, so it has to read from a copy; otherwise a
  // segment could be overwritten before it is placed.
  logical.assign(segs.begin() + static_cast<std::ptrdiff_t>(firstPiece), segs.end());
  float x = 0;
  for (size_t v = 0; v < count; ++v) {
    TextSegment s = logical[static_cast<size_t>(order_[v])];
    s.x = x;
    float pen = 0;
    auto place = [&](const ShapedGlyph& g) {
      glyphs_.push_back({g.glyph, g.face, x + pen + g.dx, g.dy, g.advance});
      pen += g.advance;
    };
    if (s.begin == s.end) {
      for (const ShapedGlyph& g : ellipsis_) place(g);
    } else {
      for (const Item& item : items_) {
        if (item.end <= s.begin || item.begin >= s.end) continue;
        for (size_t k = item.firstShaped; k < item.firstShaped + item.shapedCount; ++k) {
          const ShapedGlyph& g = shaped_[k];
          // An item may continue on other lines, so only glyphs whose cluster lies in this segment
          // are taken.
          if (g.cluster >= s.begin && g.cluster < s.end) place(g);
        }
      }
    }
    s.width = pen;
    x += pen;
    segs[firstPiece + v] = s;
  }
  line.segmentCount = count;
  line.glyphCount = glyphs_.size() - line.firstGlyph;
  line.width = x;
  width_ = std::max(width_, x);
  lines_.push_back(line);
}

// Tries each cluster boundary in turn and stops at the first that is too wide. With clusters 10
// wide and room for 25, the third would reach 30, so the cut falls after the second. The first
// cluster is accepted unmeasured, which keeps BreakParagraph moving forward even in a tiny width.
size_t TextLayout::FitGraphemes(size_t begin, size_t end, float room) const {
  size_t cut = begin;
  for (size_t o = begin + 1; o <= end; ++o) {
    if (o < end && !stops_[o]) continue;
    if (cut > begin && Width(begin, ContentEnd(begin, o)) > room) break;
    cut = o;
  }
  return cut;
}

// Greedy line filling: `fit` moves along the allowed breaks while the text from `start` still
// fits, and a line is emitted when the next break does not. Lines go through `finish`, which
// decides whether the line is the last one allowed and needs the "…".
void TextLayout::BreakParagraph(const Paragraph& p, float wrapWidth) {
  const bool wrap = wrapWidth > 0;
  breaks_.clear();
  TextBreaks::LineBreaks(plain_, p.begin, p.end, breaks_);
  // The text's last line, cut for the "…" when more was left out.
  float ellipsisWidth = 0;
  for (const ShapedGlyph& g : ellipsis_) ellipsisWidth += g.advance;
  const bool lastParagraph = p.end == plain_.size();
  // Returns whether the line was cut for the "…".
  auto finish = [&](size_t begin, size_t end, bool more) {
    if (Full()) return false;
    // Text is left out either in this paragraph (`more`) or in a later one, so a last allowed line
    // that ends its paragraph is still cut when other paragraphs follow.
    const bool cut = style_.maxLines > 0 && lines_.size() + 1 == static_cast<size_t>(style_.maxLines) &&
                     (more || !lastParagraph);
    if (cut && wrap) end = FitGraphemes(begin, end, std::max(0.0f, wrapWidth - ellipsisWidth));
    // FitGraphemes returns at least one cluster even when there is no room for it. If that cluster
    // and the "…" together are too wide, the line keeps the "…" alone.
    if (cut && end > begin && wrap && Width(begin, ContentEnd(begin, end)) + ellipsisWidth > wrapWidth) {
      end = begin;
    }
    AddLine(begin, end, p.level, cut);
    return cut;
  };
  // An empty paragraph still takes a line, so "a\n\nb" has three.
  if (p.begin == p.end) {
    finish(p.begin, p.end, false);
    return;
  }
  size_t start = p.begin;
  size_t fit = start;  // the furthest break that fits on the current line
  for (size_t i = 0; i < breaks_.size() && !Full();) {
    const size_t at = breaks_[i];
    if (!wrap || Width(start, ContentEnd(start, at)) <= wrapWidth) {
      fit = at;
      ++i;
      continue;
    }
    const bool lastAllowed =
        style_.maxLines > 0 && lines_.size() + 1 == static_cast<size_t>(style_.maxLines);
    if (fit > start && lastAllowed && Width(start, ContentEnd(start, fit)) < wrapWidth / 2) {
      // A short start before a long word (a byline's "By " and a long name): the last line
      // takes as much of the word as fits before its "…" rather than ending after the start.
      finish(start, at, true);
      // Neither `start` nor `i` moves here: the line just added was the last allowed one, so
      // Full() ends the loop.
      continue;
    }
    if (fit > start) {
      finish(start, fit, true);
      start = fit;
      continue;  // the same break again, from the new line
    }
    // A word wider than the line: as many of its grapheme clusters as fit.
    const size_t cut = FitGraphemes(start, at, wrapWidth);
    const size_t before = lines_.size();
    if (!finish(start, cut, true) && lines_.size() > before) lines_.back().brokenInWord = true;
    start = fit = cut;
  }
  // Adds the rest of the paragraph once its final break fits. If the loop ended because the layout
  // is full, `finish` adds nothing.
  if (start < p.end || start == p.begin) finish(start, p.end, false);
}

bool TextLayout::Build(std::string_view text, const TextStyle& style, float wrapWidth) {
  style_ = style;
  lines_.clear();
  truncated_ = false;
  segments_.clear();
  glyphs_.clear();
  paragraphs_.clear();
  items_.clear();
  shaped_.clear();
  ellipsis_.clear();
  width_ = height_ = 0;
  missing_ = false;
  if (style.richText) {
    TextMarkup::Parse(text, plain_, runs_);
  } else {
    plain_.assign(text);
    runs_.clear();
    if (!plain_.empty()) runs_.push_back({0, plain_.size(), false});
  }
  FontChain& fonts = FontChain::Main();
  // The chains stay referenced after Build because Measure picks fonts from them later.
  chain_ = &fonts.Chain(style_.face, false);
  boldChain_ = &fonts.Chain(style_.face, true);
  if (chain_->empty() || boldChain_->empty()) {
    lineHeight_ = ascent_ = 0;
    return false;
  }
  // Line metrics come from the first font of the chain alone, so characters drawn in fallback
  // fonts do not change the line height.
  const FontFace& primary = fonts.Face(style_.bold ? boldChain_->front() : chain_->front());
  const float unit = style_.fontSize / static_cast<float>(primary.unitsPerEm());
  lineHeight_ = static_cast<float>(primary.ascender() + primary.descender() + primary.lineGap()) *
                unit * style_.lineSpacing;
  // Half of the line gap and half of the extra line spacing go above the text. With 1000 units per
  // em, ascender 800, descender 200, gap 100, size 20 and spacing 1.5, the line height is 33 and
  // the ascent 17 + 5.5 = 22.5.
  ascent_ = (static_cast<float>(primary.ascender()) +
             static_cast<float>(primary.lineGap()) * 0.5f) * unit +
            (lineHeight_ - lineHeight_ / style_.lineSpacing) * 0.5f;
  if (plain_.empty()) return true;

  const size_t n = plain_.size();
  levels_.assign(n, 0);
  stops_.assign(n + 1, 0);
  stops_[n] = 1;
  // Running while b <= n gives a text that ends in '\n' a final empty paragraph: "a\n" yields [0,
  // 1) and [2, 2). The '\n' itself belongs to no paragraph, so its caret stop is set here.
  for (size_t b = 0; b <= n;) {
    const size_t e = std::min(plain_.find('\n', b), n);
    paragraphs_.push_back({b, e, TextBidi::ParagraphLevels(plain_, b, e, levels_)});
    if (e < n) stops_[e] = 1;
    b = e + 1;
  }
  for (const Paragraph& p : paragraphs_) ShapeParagraph(p);
  // Each glyph's advance is booked on the byte its cluster starts at, then summed in logical
  // order. A three-byte character 12 wide at the start gives 0, 12, 12, 12, so Width is exact
  // between cluster boundaries.
  prefix_.assign(n + 1, 0);
  thread_local std::vector<float> advance;
  advance.assign(n, 0);
  for (const ShapedGlyph& g : shaped_) advance[g.cluster] += g.advance;
  for (size_t i = 0; i < n; ++i) prefix_[i + 1] = prefix_[i] + advance[i];
  if (style_.maxLines > 0) {
    // If no font has the "…", ellipsis_ stays empty and a cut line gets a segment of zero width.
    const uint16_t face = fonts.Pick(*chain_, ELLIPSIS, 0, ELLIPSIS.size(), FontChain::NO_FONT);
    if (face != FontChain::NO_FONT) {
      TextShaper::Shape(ELLIPSIS, 0, ELLIPSIS.size(), face, false, style_.fontSize, ellipsis_);
    }
  }
  for (const Paragraph& p : paragraphs_) {
    if (Full()) break;
    BreakParagraph(p, wrapWidth);
  }
  height_ = static_cast<float>(lines_.size()) * lineHeight_;
  return true;
}

// Shapes the range afresh instead of using prefix_, since the weight asked for may differ from the
// one laid out. Returns 0 before the first Build or when no font was found.
float TextLayout::Measure(size_t begin, size_t end, bool bold) const {
  if (end <= begin || !chain_ || chain_->empty()) return 0;
  FontChain& fonts = FontChain::Main();
  const std::vector<uint16_t>& chain = bold || style_.bold ? *boldChain_ : *chain_;
  thread_local std::vector<size_t> clusters;
  thread_local std::vector<ShapedGlyph> glyphs;
  clusters.clear();
  glyphs.clear();
  TextBreaks::GraphemeBreaks(plain_, begin, end, clusters);
  float width = 0;
  size_t runStart = begin, start = begin;
  uint16_t runFace = FontChain::NO_FONT;
  auto flush = [&](size_t stop) {
    // The first cluster triggers a flush with nothing collected yet; returning here keeps that
    // from counting as a missing-glyph box.
    if (stop <= runStart) return;
    if (runFace == FontChain::NO_FONT) {
      width += BOX_ADVANCE * style_.fontSize;
    } else {
      glyphs.clear();
      TextShaper::Shape(plain_, runStart, stop, runFace, levels_.size() > runStart && (levels_[runStart] & 1),
                        style_.fontSize, glyphs);
      for (const ShapedGlyph& g : glyphs) width += g.advance;
    }
  };
  for (size_t stop : clusters) {
    const uint16_t face = fonts.Pick(chain, plain_, start, stop, runFace);
    if (face != runFace || face == FontChain::NO_FONT) {
      flush(start);
      runStart = start;
      runFace = face;
    }
    start = stop;
  }
  flush(end);
  return width;
}

size_t TextLayout::LineOf(size_t offset) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (offset <= lines_[i].end) return i;
  }
  return lines_.empty() ? 0 : lines_.size() - 1;
}

// A right-to-left segment is measured back from its right edge. For x 40, width 30 and an advance
// of 10, the caret is at 50 left to right and at 60 right to left.
float TextLayout::SegmentX(const TextSegment& s, size_t offset) const {
  const float advance = Width(s.begin, std::clamp(offset, s.begin, s.end));
  return s.rightToLeft ? s.x + s.width - advance : s.x + advance;
}

float TextLayout::XOf(size_t offset) const {
  if (lines_.empty()) return 0;
  const TextLine& line = lines_[LineOf(offset)];
  const TextSegment* before = nullptr;
  for (size_t i = line.firstSegment; i < line.firstSegment + line.segmentCount; ++i) {
    const TextSegment& s = segments_[i];
    if (s.begin == s.end) continue;
    if (offset >= s.begin && offset < s.end) return SegmentX(s, offset);
    // A segment ending at the offset is only a fallback: where the direction changes, the segment
    // that starts there wins.
    if (offset == s.end) before = &s;
  }
  if (before) return SegmentX(*before, offset);
  // Past the line's text (its trailing spaces): the end in the paragraph's direction.
  return line.rightToLeft ? 0 : line.width;
}

size_t TextLayout::OffsetAt(size_t lineIndex, float x) const {
  if (lines_.empty()) return 0;
  const TextLine& line = lines_[std::min(lineIndex, lines_.size() - 1)];
  size_t best = line.begin;
  float bestDistance = std::fabs(XOf(line.begin) - x);
  // With mixed directions x does not rise steadily with the offset, so every cluster boundary is
  // tried. On a tie the earlier offset stays.
  for (size_t o = line.begin + 1; o <= line.end; ++o) {
    if (o < stops_.size() && !stops_[o]) continue;
    const float d = std::fabs(XOf(o) - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}

// Compares screen positions rather than offsets, so arrow keys move the way they point in mixed
// text. From x 50 with step -1, carets at 42 and 30 are 8 and 20 ahead, and 42 is taken.
size_t TextLayout::VisualStep(size_t offset, int step) const {
  if (lines_.empty()) return NO_OFFSET;
  const TextLine& line = lines_[LineOf(offset)];
  const float from = XOf(offset);
  size_t best = NO_OFFSET;
  float bestX = 0;
  for (size_t o = line.begin; o <= line.end; ++o) {
    if (o < stops_.size() && !stops_[o] && o != line.end) continue;
    if (o == offset) continue;
    const float x = XOf(o);
    const float ahead = (x - from) * static_cast<float>(step);
    // Skips carets behind or practically at the same x, which would make a step without visible
    // movement.
    if (ahead <= 0.01f) continue;
    if (best == NO_OFFSET || ahead < (bestX - from) * static_cast<float>(step)) {
      best = o;
      bestX = x;
    }
  }
  return best;
}

}  // namespace gh
