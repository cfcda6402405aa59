/*
 * Runs ICU break iteration directly over UTF-8, so boundaries are byte offsets without conversion.
 * One iterator for lines and one for graphemes are kept and pointed at new text on each call.
 * Collect shifts boundaries from the range's start to the whole text, and LineBreaks then drops
 * those between two Hangul characters. Without a usable iterator, the collecting calls report only
 * the end of the range and the stepping calls move by one byte.
 */
#include "platform/text/TextBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include "platform/core/Log.h"
#include "platform/text/Utf8.h"

namespace gh {
namespace {

// One kept iterator of a kind, pointed at a new text for each call.
class Iterator {
 public:
  explicit Iterator(UBreakIteratorType type) {
    UErrorCode status = U_ZERO_ERROR;
    it_ = ubrk_open(type, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      // The iterators are static, so a failure is logged once per kind; from then on Over returns
      // nullptr and callers use their fallbacks.
      Log::Error(std::string("text: no break rules (") + u_errorName(status) + ")");
      it_ = nullptr;
    }
  }
  ~Iterator() {
    if (it_) ubrk_close(it_);
    utext_close(&text_);
  }
  // The iterator over text[begin, end), whose offsets are then relative to `begin`; nullptr
  // when the rules could not be loaded.
  UBreakIterator* Over(std::string_view text, size_t begin, size_t end) {
    if (!it_) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The same UText is reopened each time and refers to the caller's bytes, which must stay in
    // place while the iterator is in use.
    utext_openUTF8(&text_, text.data() + begin, static_cast<int64_t>(end - begin), &status);
    ubrk_setUText(it_, &text_, &status);
    return U_SUCCESS(status) ? it_ : nullptr;
  }

 private:
  UBreakIterator* it_ = nullptr;
  UText text_ = UTEXT_INITIALIZER;
};

Iterator& Lines() {
  static Iterator it(UBRK_LINE);
  return it;
}

Iterator& Graphemes() {
  static Iterator it(UBRK_CHARACTER);
  return it;
}

void Collect(Iterator& iterator, std::string_view text, size_t begin, size_t end,
             std::vector<size_t>& out) {
  if (end <= begin) return;
  UBreakIterator* it = iterator.Over(text, begin, end);
  if (!it) {
    out.push_back(end);
    return;
  }
  // Starting after 0 leaves out the range's own start. With begin = 10, a boundary at 6 is stored
  // as 16.
  for (int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
    out.push_back(begin + static_cast<size_t>(b));
  }
  if (out.empty() || out.back() != end) out.push_back(end);
}

bool IsHangul(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HANGUL && U_SUCCESS(status);
}

}  // namespace

void TextBreaks::LineBreaks(std::string_view text, size_t begin, size_t end,
                            std::vector<size_t>& out) {
  // `out` may already hold the caller's entries, so filtering starts at the first one added here.
  const size_t first = out.size();
  Collect(Lines(), text, begin, end, out);
  // Korean is broken at its spaces, not between the syllables of a word.
  size_t kept = first;
  for (size_t k = first; k < out.size(); ++k) {
    const size_t at = out[k];
    if (at > begin && at < end) {
      // Steps back over continuation bytes to the start of the previous character: for a
      // three-byte syllable ending at 6, from 5 to 3.
      size_t before = at - 1;
      while (before > begin && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
      size_t next = 0;
      // A break after a space survives, because the character before it is the space and not
      // Hangul.
      if (IsHangul(DecodeUtf8(text, before, next)) && IsHangul(DecodeUtf8(text, at, next))) continue;
    }
    // Compacts in place; `kept` never passes k, so no unread entry is overwritten.
    out[kept++] = at;
  }
  out.resize(kept);
}

void TextBreaks::GraphemeBreaks(std::string_view text, size_t begin, size_t end,
                                std::vector<size_t>& out) {
  Collect(Graphemes(), text, begin, end, out);
}

size_t TextBreaks::NextGrapheme(std::string_view text, size_t offset) {
  if (offset >= text.size()) return text.size();
  // The whole text is given, not just the part after `offset`, because cluster rules look back:
  // flag letters, for one, pair up from the start of their run.
  UBreakIterator* it = Graphemes().Over(text, 0, text.size());
  if (!it) return offset + 1;
  const int32_t b = ubrk_following(it, static_cast<int32_t>(offset));
  return b == UBRK_DONE ? text.size() : static_cast<size_t>(b);
}

size_t TextBreaks::PreviousGrapheme(std::string_view text, size_t offset) {
  if (offset == 0) return 0;
  UBreakIterator* it = Graphemes().Over(text, 0, text.size());
  if (!it) return offset - 1;
  // An offset past the end is treated as the end, so the result is the start of the last cluster.
  const int32_t b = ubrk_preceding(it, static_cast<int32_t>(std::min(offset, text.size())));
  return b == UBRK_DONE ? 0 : static_cast<size_t>(b);
}

}  // namespace gh
