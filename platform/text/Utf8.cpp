/*
 * Takes the sequence length from the lead byte and gathers the payload bits, moving at least one
 * byte on even for malformed input, so a decoding loop still ends.
 */
#include "platform/text/Utf8.h"

namespace gh {

char32_t DecodeUtf8(std::string_view s, size_t i, size_t& next) {
  // Reads without a check, so `i` must be below s.size().
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    next = i + 1;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      next = i + 1;
      return 0xFFFD;
    }
    // For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (d & 0x3F);
  }
  next = i + n;
  return cp;
}

}  // namespace gh
