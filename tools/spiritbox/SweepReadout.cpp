/*
 * Maps a playback position to an AM or FM frequency and writes frequency, band and speed as label
 * text. The texts are built in local buffers and go through Show; if formatting fails, the label
 * keeps its old text.
 */
#include "tools/spiritbox/SweepReadout.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace gh {

namespace {

// Replaces the label's text only when it differs, so an unchanged label keeps its layout.
void Show(TextLabel* label, const char* text, size_t length) {
  if (!label) return;
  if (label->text.size() == length && std::memcmp(label->text.data(), text, length) == 0) return;
  label->text.assign(text, length);
}

}  // namespace

float SweepReadout::Frequency(bool isAM, float currentScrub, float maxScrub) {
  // maxScrub must not be 0. Half way, 0.5 gives 1135 on AM and 98 on FM; the full ranges are 550
  // to 1720 and 88 to 108.
  const float f = currentScrub / maxScrub;
  if (isAM) return static_cast<float>(static_cast<int>(f * 1170.0f) + 550);
  return f * 20.0f + 88.0f;
}

void SweepReadout::ShowFrequency(TextLabel* label, bool isAM, float frequency) {
  char text[48];
  int n;
  if (isAM) {
    n = std::snprintf(text, sizeof text, "%d", static_cast<int>(frequency));
  } else {
    n = std::snprintf(text, sizeof text, "%.2f", static_cast<double>(frequency));
    // 98.50 becomes 98.5 and 98.00 becomes 98. Requiring the point protects the zeros of a whole
    // number.
    if (n > 0 && n < static_cast<int>(sizeof text) && std::memchr(text, '.', n)) {
      while (n > 0 && text[n - 1] == '0') --n;
      if (n > 0 && text[n - 1] == '.') --n;
    }
  }
  if (n < 0 || n >= static_cast<int>(sizeof text)) return;
  Show(label, text, static_cast<size_t>(n));
}

void SweepReadout::ShowBand(TextLabel* label, bool isAM) { Show(label, isAM ? "AM" : "FM", 2); }

void SweepReadout::ShowSpeed(TextLabel* label, float scrubRate) {
  char text[48] = "Spd: ";
  const size_t prefix = std::strlen(text);
  // to_chars writes the shortest exact form, so speed 3 shows as "Spd: 3". It adds no terminator,
  // hence the length taken from result.ptr.
  const auto result = std::to_chars(text + prefix, text + sizeof text, scrubRate);
  if (result.ec != std::errc()) return;
  Show(label, text, static_cast<size_t>(result.ptr - text));
}

}  // namespace gh
