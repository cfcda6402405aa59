// TextBidi: the Unicode bidirectional algorithm for one paragraph of UTF-8 text. The
// paragraph's direction is that of its first strong character (left to right when it has
// none); every character gets an embedding level, odd for right to left.
//
// Keeps its work buffers between calls (allocates only to grow them). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gh {

class TextBidi {
 public:
  // Sets levels[i] for every byte i of text[begin, end) (the bytes of one character share
  // its level; `levels` must hold text.size() entries) and returns the paragraph's level: 0
  // left to right, 1 right to left.
  static uint8_t ParagraphLevels(std::string_view text, size_t begin, size_t end,
                                 std::vector<uint8_t>& levels);
  // For runs with the given levels in logical order, the visual order: order[v] is the logical
  // index of the run drawn v-th from the left. `order` gets `count` entries.
  static void VisualOrder(const uint8_t* levels, size_t count, std::vector<int32_t>& order);
};

}  // namespace gh
