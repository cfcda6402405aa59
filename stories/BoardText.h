// BoardText: text that came from the board (what users typed) made ready for a label. A label
// that renders markup gets the text escaped, so markup a user typed shows as typed and cannot
// change how the rest of the label looks; a plain label gets it as it is.
#pragma once

#include <string>
#include <string_view>

namespace gh {

class TextLabel;

class BoardText {
 public:
  static std::string ForLabel(const TextLabel& label, std::string_view text);
  // Sets the label's text to ForLabel(text); does nothing without a label.
  static void Show(TextLabel* label, std::string_view text);
};

}  // namespace gh
