/*
 * Runs ICU's bidirectional algorithm, which works on UTF-16, and carries its levels back to UTF-8
 * bytes. ParagraphLevels converts the paragraph while noting each unit's source byte, then spreads
 * the unit levels over those bytes; VisualOrder orders runs from levels alone. ParagraphLevels
 * refills one shared Work on each call.
 */
#include "platform/text/TextBidi.h"

#include <unicode/ubidi.h>

#include "platform/text/Utf8.h"

namespace gh {
namespace {

struct Work {
  Work() {
    bidi = ubidi_open();
  }
  ~Work() { ubidi_close(bidi); }
  UBiDi* bidi;
  std::vector<UChar> units;
  std::vector<size_t> byteOf;  // each UTF-16 unit's byte offset
};

Work& TheWork() {
  static Work work;
  return work;
}

}  // namespace

uint8_t TextBidi::ParagraphLevels(std::string_view text, size_t begin, size_t end,
                                  std::vector<uint8_t>& levels) {
  Work& w = TheWork();
  w.units.clear();
  w.byteOf.clear();
  for (size_t i = begin; i < end;) {
    const size_t at = i;
    char32_t c = DecodeUtf8(text, i, i);
    // U+1F600 becomes the pair D83D DE00, with both halves recorded at the same byte so that units
    // and offsets stay in step.
    if (c >= 0x10000) {
      c -= 0x10000;
      w.units.push_back(static_cast<UChar>(0xD800 + (c >> 10)));
      w.units.push_back(static_cast<UChar>(0xDC00 + (c & 0x3FF)));
      w.byteOf.push_back(at);
      w.byteOf.push_back(at);
    } else {
      w.units.push_back(static_cast<UChar>(c));
      w.byteOf.push_back(at);
    }
  }
  if (w.units.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // ICU keeps a pointer to the units rather than a copy, so they must stay unchanged until the
  // levels have been read.
  ubidi_setPara(w.bidi, w.units.data(), static_cast<int32_t>(w.units.size()), UBIDI_DEFAULT_LTR,
                nullptr, &status);
  if (U_FAILURE(status)) {
    for (size_t i = begin; i < end; ++i) levels[i] = 0;
    return 0;
  }
  const UBiDiLevel* unitLevels = ubidi_getLevels(w.bidi, &status);
  const uint8_t paragraph = ubidi_getParaLevel(w.bidi) & 1;
  if (U_FAILURE(status) || !unitLevels) {
    for (size_t i = begin; i < end; ++i) levels[i] = paragraph;
    return paragraph;
  }
  for (size_t u = 0; u < w.units.size(); ++u) {
    const size_t from = w.byteOf[u];
    // The first half of a surrogate pair gets an empty range, as both halves share an offset; the
    // second half fills all four bytes.
    const size_t to = u + 1 < w.units.size() ? w.byteOf[u + 1] : end;
    for (size_t b = from; b < to; ++b) levels[b] = unitLevels[u];
  }
  return paragraph;
}

void TextBidi::VisualOrder(const uint8_t* levels, size_t count, std::vector<int32_t>& order) {
  order.resize(count);
  if (count == 0) return;
  ubidi_reorderVisual(levels, static_cast<int32_t>(count), order.data());
}

}  // namespace gh
