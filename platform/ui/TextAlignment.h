// TextAlignment: where a text sits in its rectangle, horizontally and vertically.
#pragma once

#include <array>
#include <string_view>

#include "platform/ui/UiCodecs.h"

namespace gh {

enum class TextAlignment {
  TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight
};

template <>
struct EnumNames<TextAlignment> {
  static constexpr const char* kTypeName = "text alignment";
  static constexpr std::array<std::string_view, 9> names = {
      "TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BottomLeft", "Bottom",
      "BottomRight"};
};

// 0 (left) .. 1 (right) and 0 (top) .. 1 (bottom).
inline float HorizontalFraction(TextAlignment a) { return static_cast<int>(a) % 3 * 0.5f; }
inline float VerticalFraction(TextAlignment a) { return static_cast<int>(a) / 3 * 0.5f; }

}  // namespace gh
