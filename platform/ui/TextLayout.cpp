#include "platform/ui/TextLayout.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/FontLibrary.h"

namespace gh {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t NextCodePoint(const std::string& s, size_t i) {
  ++i;
  while (i < s.size() && IsContinuation(s[i])) ++i;
  return i;
}

int PixelSize(float fontSize) { return std::max(1, static_cast<int>(std::lround(fontSize))); }

}  // namespace

float TextLayout::Measure(size_t begin, size_t end, bool bold) const {
  if (end <= begin) return 0;
  TTF_Font* font = FontLibrary::Main().Get(style_.face, bold || style_.bold, PixelSize(style_.fontSize));
  if (!font) return 0;
  // TTF_SizeUTF8 needs a terminated string; measure a copy only when the range is not a suffix.
  int w = 0, h = 0;
  if (end == plain_.size()) {
    TTF_SizeUTF8(font, plain_.c_str() + begin, &w, &h);
  } else {
    thread_local std::string piece;
    piece.assign(plain_, begin, end - begin);
    TTF_SizeUTF8(font, piece.c_str(), &w, &h);
  }
  return static_cast<float>(w) * style_.fontSize / static_cast<float>(PixelSize(style_.fontSize));
}

bool TextLayout::BoldAt(size_t offset) const {
  for (const TextRun& r : runs_) {
    if (offset >= r.begin && offset < r.end) return r.bold;
  }
  return false;
}

void TextLayout::AddSegment(size_t begin, size_t end, bool bold) {
  if (end <= begin) return;
  TextLine& line = lines_.back();
  if (line.segmentCount > 0) {
    TextSegment& last = segments_.back();
    if (last.bold == bold && last.end == begin) {
      last.end = end;
      last.width = Measure(last.begin, last.end, bold);
      cursorX_ = last.x + last.width;
      return;
    }
  }
  float w = Measure(begin, end, bold);
  segments_.push_back({begin, end, bold, cursorX_, w});
  ++line.segmentCount;
  cursorX_ += w;
}

void TextLayout::EndLine(size_t end) {
  TextLine& line = lines_.back();
  line.end = end;
  // The width leaves out trailing spaces.
  size_t contentEnd = end;
  while (contentEnd > line.begin && plain_[contentEnd - 1] == ' ') --contentEnd;
  float w = 0;
  for (size_t i = line.firstSegment; i < line.firstSegment + line.segmentCount; ++i) {
    const TextSegment& s = segments_[i];
    if (s.begin >= contentEnd) continue;
    w = s.x + (s.end <= contentEnd ? s.width : Measure(s.begin, contentEnd, s.bold));
  }
  line.width = w;
  width_ = std::max(width_, w);
}

bool TextLayout::Build(std::string_view text, const TextStyle& style, float wrapWidth) {
  style_ = style;
  lines_.clear();
  segments_.clear();
  width_ = height_ = 0;
  cursorX_ = 0;
  truncated_ = false;
  if (style.richText) {
    TextMarkup::Parse(text, plain_, runs_);
  } else {
    plain_.assign(text);
    runs_.clear();
    if (!plain_.empty()) runs_.push_back({0, plain_.size(), false});
  }
  TTF_Font* font = FontLibrary::Main().Get(style_.face, style_.bold, PixelSize(style_.fontSize));
  if (!font) {
    lineHeight_ = 0;
    return false;
  }
  lineHeight_ = static_cast<float>(TTF_FontLineSkip(font)) * style_.fontSize /
                static_cast<float>(PixelSize(style_.fontSize)) * style_.lineSpacing;
  if (plain_.empty()) return true;

  const bool wrap = wrapWidth > 0;
  auto newLine = [&](size_t begin) {
    lines_.push_back({segments_.size(), 0, begin, begin, 0, lines_.size() * lineHeight_});
    cursorX_ = 0;
  };
  // Adds plain[begin, end) in runs of one weight.
  auto place = [&](size_t begin, size_t end) {
    while (begin < end) {
      bool bold = BoldAt(begin);
      size_t stop = begin;
      while (stop < end && BoldAt(stop) == bold) ++stop;
      AddSegment(begin, stop, bold);
      begin = stop;
    }
  };
  auto widthOf = [&](size_t begin, size_t end) {
    float w = 0;
    while (begin < end) {
      bool bold = BoldAt(begin);
      size_t stop = begin;
      while (stop < end && BoldAt(stop) == bold) ++stop;
      w += Measure(begin, stop, bold);
      begin = stop;
    }
    return w;
  };

  const size_t maxLines = style_.maxLines > 0 ? static_cast<size_t>(style_.maxLines) : 0;
  newLine(0);
  size_t i = 0;
  while (i < plain_.size()) {
    if (maxLines && lines_.size() > maxLines) break;  // the rest is cut away below
    if (plain_[i] == '\n') {
      EndLine(i);
      newLine(i + 1);
      ++i;
      continue;
    }
    // A word and the spaces after it.
    size_t wordEnd = i;
    while (wordEnd < plain_.size() && plain_[wordEnd] != ' ' && plain_[wordEnd] != '\n') ++wordEnd;
    size_t spaceEnd = wordEnd;
    while (spaceEnd < plain_.size() && plain_[spaceEnd] == ' ') ++spaceEnd;
    float wordWidth = widthOf(i, wordEnd);
    TextLine& line = lines_.back();
    const bool lineHasText = line.segmentCount > 0;
    if (wrap && lineHasText && cursorX_ + wordWidth > wrapWidth) {
      EndLine(i);
      newLine(i);
    }
    if (wrap && wordWidth > wrapWidth) {
      // Break inside the word, one code point at a time.
      size_t start = i;
      while (start < wordEnd) {
        size_t stop = NextCodePoint(plain_, start);
        while (stop < wordEnd && cursorX_ + widthOf(start, NextCodePoint(plain_, stop)) <= wrapWidth) {
          stop = NextCodePoint(plain_, stop);
        }
        place(start, stop);
        start = stop;
        if (start < wordEnd) {
          EndLine(start);
          newLine(start);
        }
      }
      place(wordEnd, spaceEnd);
    } else {
      place(i, spaceEnd);
    }
    i = spaceEnd;
  }
  EndLine(plain_.size());
  if (maxLines && lines_.size() > maxLines) {
    // Keep maxLines lines. The last one is filled again from its own start with as many code
    // points of its paragraph as fit with the ellipsis after them.
    static constexpr std::string_view ELLIPSIS = "\u2026";
    truncated_ = true;
    lines_.resize(maxLines);
    TextLine& last = lines_.back();
    segments_.resize(last.firstSegment);
    last.segmentCount = 0;
    cursorX_ = 0;
    const size_t paragraphEnd = std::min(plain_.find('\n', last.begin), plain_.size());
    const size_t textEnd = plain_.size();
    plain_.append(ELLIPSIS);
    const float ellipsisWidth = widthOf(textEnd, plain_.size());
    plain_.resize(textEnd);
    size_t end = wrap ? last.begin : paragraphEnd;
    while (wrap && end < paragraphEnd) {
      const size_t next = NextCodePoint(plain_, end);
      if (widthOf(last.begin, next) + ellipsisWidth > wrapWidth) break;
      end = next;
    }
    while (end > last.begin && plain_[end - 1] == ' ') --end;
    plain_.resize(end);
    plain_.append(ELLIPSIS);
    place(last.begin, plain_.size());
    width_ = 0;
    for (size_t l = 0; l + 1 < lines_.size(); ++l) width_ = std::max(width_, lines_[l].width);
    EndLine(plain_.size());
  }
  height_ = static_cast<float>(lines_.size()) * lineHeight_;
  return true;
}

size_t TextLayout::LineOf(size_t offset) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (offset <= lines_[i].end) return i;
  }
  return lines_.empty() ? 0 : lines_.size() - 1;
}

float TextLayout::XOf(size_t offset) const {
  if (lines_.empty()) return 0;
  const TextLine& line = lines_[LineOf(offset)];
  for (size_t i = line.firstSegment; i < line.firstSegment + line.segmentCount; ++i) {
    const TextSegment& s = segments_[i];
    if (offset >= s.begin && offset <= s.end) return s.x + Measure(s.begin, offset, s.bold);
  }
  return line.segmentCount ? segments_[line.firstSegment + line.segmentCount - 1].x +
                                 segments_[line.firstSegment + line.segmentCount - 1].width
                           : 0;
}

size_t TextLayout::OffsetAt(size_t lineIndex, float x) const {
  if (lines_.empty()) return 0;
  const TextLine& line = lines_[std::min(lineIndex, lines_.size() - 1)];
  size_t best = line.begin;
  float bestDistance = std::fabs(x);
  for (size_t o = line.begin; o < line.end;) {
    o = NextCodePoint(plain_, o);
    float d = std::fabs(XOf(o) - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}

}  // namespace gh
