// TextBreaks: where a UTF-8 text may be broken, by the Unicode rules: line break opportunities
// (none inside a word or a grapheme cluster, between any two CJK characters, Thai and other
// scripts written without spaces at their word boundaries; Korean, which is written with spaces,
// only at them) and grapheme clusters (what a user
// takes for one character: a letter with its marks, a flag, an emoji ZWJ sequence).
//
// Offsets are bytes of `text`. The break iterators are made once and kept; a call allocates
// only to grow `out`. Main thread only.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace gh {

class TextBreaks {
 public:
  // Appends the offsets in (begin, end] where a line may end, ascending; `end` always.
  static void LineBreaks(std::string_view text, size_t begin, size_t end, std::vector<size_t>& out);
  // Appends the offsets in (begin, end] where a grapheme cluster ends, ascending.
  static void GraphemeBreaks(std::string_view text, size_t begin, size_t end,
                             std::vector<size_t>& out);
  // The grapheme boundary after `offset` (text.size() at the end), and the one before it (0 at
  // the start). `offset` need not be a boundary itself.
  static size_t NextGrapheme(std::string_view text, size_t offset);
  static size_t PreviousGrapheme(std::string_view text, size_t offset);
};

}  // namespace gh
