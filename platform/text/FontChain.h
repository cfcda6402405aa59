// FontChain: the fonts a text is drawn with, in order of preference, and the choice of one of
// them for each grapheme cluster.
//
// A chain starts with the named face ("DejaVuSans": <content root>/assets/fonts/Name.ttf, else
// the system's font folders; its bold face is "Name-Bold") and goes on with the installed
// fallbacks: Noto Sans for Latin, Greek and Cyrillic beyond DejaVu, Arabic, Hebrew, Devanagari,
// Bengali, Tamil, Thai, Georgian, Armenian, Ethiopic, CJK (Chinese, Japanese, Korean), symbols,
// and Noto Color Emoji. Fonts are found at fixed paths of Debian's font packages; those not
// installed are left out, logged once as one warning. A named face that cannot be found is
// logged once as an error and its chain goes on with the fallbacks.
//
// Face indices are stable for the program's life. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/FontFace.h"

namespace gh {

class FontChain {
 public:
  static constexpr uint16_t NO_FONT = 0xFFFF;
  static constexpr const char* DEFAULT_FACE = "DejaVuSans";

  static FontChain& Main();

  // The faces for a face name and weight, most preferred first. Empty when no font at all can
  // be found. The reference stays valid for the program's life.
  const std::vector<uint16_t>& Chain(const std::string& face, bool bold);
  FontFace& Face(uint16_t index) { return *faces_[index].face; }

  // The face of `chain` that draws the grapheme cluster text[begin, end): a colour emoji face
  // for emoji presentation, a face made for the cluster's script, else the first face that
  // has every character of it. Characters of no particular script (spaces, digits,
  // punctuation, marks) keep `previous` when it has them, so a run is not split for them.
  // NO_FONT when no face has the cluster's first character.
  uint16_t Pick(const std::vector<uint16_t>& chain, std::string_view text, size_t begin,
                size_t end, uint16_t previous) const;

  // The first character of `text` that no face of the face's chain can draw (controls and
  // invisible format characters aside), or 0 when every one can.
  char32_t FirstMissing(std::string_view text, const std::string& face = DEFAULT_FACE);

 private:
  FontChain() = default;
  struct Entry {
    std::unique_ptr<FontFace> face;
    int script = -1;  // the script the face is made for (ICU's code), -1 for none
  };
  // Opens a font file found by name in the font folders (once; NO_FONT when missing).
  uint16_t OpenFile(const std::string& fileName, unsigned index, int script);
  std::string FindFile(const std::string& fileName) const;
  bool HasAll(uint16_t face, std::string_view text, size_t begin, size_t end) const;

  std::vector<Entry> faces_;
  std::map<std::pair<std::string, unsigned>, uint16_t> opened_;  // (file, index) -> face
  std::map<std::pair<std::string, bool>, std::vector<uint16_t>> chains_;
  bool fallbacksLogged_ = false;
};

}  // namespace gh
