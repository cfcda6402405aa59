// TextMarkup: the label markup "<b>...</b>" (bold). Every other '<' is plain text, a "</b>"
// without an opening tag is dropped, nested "<b>" tags count (bold until each one is closed),
// and an unclosed "<b>" runs to the end of the text. The escapes "&lt;" and "&amp;" stand for
// '<' and '&'; every other '&' is plain text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gh {

struct TextRun {
  size_t begin = 0;  // byte range in the plain text
  size_t end = 0;
  bool bold = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

class TextMarkup {
 public:
  // Parses `text` into `plain` (the text without tags) and `runs` (in order, adjacent, none
  // empty, alternating in boldness). Both are cleared first.
  static void Parse(std::string_view text, std::string& plain, std::vector<TextRun>& runs);

  // `text` written so that Parse gives it back as it is, with no markup of its own: for putting
  // text from elsewhere (what users typed) into a label that renders markup.
  static std::string Escape(std::string_view text);
};

}  // namespace gh
