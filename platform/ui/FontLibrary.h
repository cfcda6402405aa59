// FontLibrary: what the UI asks of its fonts. The fonts themselves, their fallback chains and
// where they are found are FontChain's (platform/text). Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace gh {

class FontLibrary {
 public:
  static constexpr const char* DEFAULT_FACE = "DejaVuSans";

  // The first character of `text` that no font of the face's fallback chain can draw (it is
  // drawn as a replacement box), or 0 when every character can be drawn. Controls and
  // invisible format characters (joiners, variation selectors) are not counted.
  static char32_t FirstMissingCharacter(std::string_view text, const std::string& face = DEFAULT_FACE);
};

}  // namespace gh
