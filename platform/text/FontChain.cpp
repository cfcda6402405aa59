/*
 * Font files are found by name, opened once and kept in one growing list, and a face's number is
 * its position there. Chain turns a face name and weight into an ordered list of these numbers and
 * caches it. Pick goes through such a list in passes, from the strictest demand to the loosest,
 * and returns the first face that meets one. The numbers given to Pick must come from the same
 * FontChain, since it uses them as indices without checking.
 */
#include "platform/text/FontChain.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <filesystem>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"
#include "platform/text/Utf8.h"

namespace gh {
namespace {

struct Fallback {
  const char* regular;
  const char* bold;  // nullptr: the regular face serves bold text too
  unsigned index;    // the face within a collection
  int script;        // USCRIPT_INVALID_CODE for none in particular
};

// The fallbacks after the named face, in order. A face made for a script is preferred for that
// script's characters even when an earlier face also has them (DejaVu's Arabic and Hebrew are
// thin), so their order matters only for characters of no particular script.
constexpr Fallback FALLBACKS[] = {
    {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", 0, USCRIPT_INVALID_CODE},
    {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf", 0, USCRIPT_ARABIC},
    {"NotoSansHebrew-Regular.ttf", "NotoSansHebrew-Bold.ttf", 0, USCRIPT_HEBREW},
    {"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf", 0, USCRIPT_DEVANAGARI},
    {"NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf", 0, USCRIPT_BENGALI},
    {"NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf", 0, USCRIPT_TAMIL},
    {"NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf", 0, USCRIPT_THAI},
    {"NotoSansGeorgian-Regular.ttf", "NotoSansGeorgian-Bold.ttf", 0, USCRIPT_GEORGIAN},
    {"NotoSansArmenian-Regular.ttf", "NotoSansArmenian-Bold.ttf", 0, USCRIPT_ARMENIAN},
    {"NotoSansEthiopic-Regular.ttf", "NotoSansEthiopic-Bold.ttf", 0, USCRIPT_ETHIOPIC},
    // The collection's first face is its Japanese one; it has every Han, kana and Hangul.
    {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", 0, USCRIPT_HAN},
    {"NotoSansSymbols-Regular.ttf", "NotoSansSymbols-Bold.ttf", 0, USCRIPT_INVALID_CODE},
    {"NotoSansSymbols2-Regular.ttf", nullptr, 0, USCRIPT_INVALID_CODE},
    {"NotoSansMath-Regular.ttf", nullptr, 0, USCRIPT_INVALID_CODE},
    {"NotoColorEmoji.ttf", nullptr, 0, USCRIPT_INVALID_CODE},
};

// Characters that take no glyph of their own in any font (joiners, selectors, tags).
bool IsInvisible(char32_t c) {
  // Control characters are tested separately because the Unicode property does not include them.
  return c < 0x20 || c == 0x7F || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The script a character is written in, USCRIPT_INVALID_CODE for common and inherited ones.
// Kana and Hangul share the CJK face with Han.
int ScriptOf(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &status);
  if (U_FAILURE(status) || s == USCRIPT_COMMON || s == USCRIPT_INHERITED) return USCRIPT_INVALID_CODE;
  // An entry holds a single script code, so these are mapped to the one the CJK face is listed
  // under; without this, hiragana would find no face in Pick's script pass.
  if (s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || s == USCRIPT_HANGUL || s == USCRIPT_BOPOMOFO) {
    return USCRIPT_HAN;
  }
  return s;
}

}  // namespace

FontChain& FontChain::Main() {
  static FontChain chain;
  return chain;
}

std::string FontChain::FindFile(const std::string& fileName) const {
  std::vector<std::filesystem::path> folders;
  // The app's own folder is searched first, so a font there wins over an installed one of the same
  // name. Without a runtime only the system folders are searched.
  if (Runtime::Exists()) folders.push_back(Runtime::Get().options().contentRoot / "assets/fonts");
  for (const char* f : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/noto",
                        "/usr/share/fonts/opentype/noto", "/usr/share/fonts/noto",
                        "/usr/share/fonts/noto-cjk", "/usr/share/fonts/dejavu",
                        "/usr/share/fonts/TTF", "/usr/local/share/fonts"}) {
    folders.emplace_back(f);
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    auto path = folder / fileName;
    // The error code overload makes a missing or unreadable folder count as not found instead of
    // throwing.
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
  }
  return {};
}

uint16_t FontChain::OpenFile(const std::string& fileName, unsigned index, int script) {
  const auto key = std::make_pair(fileName, index);
  if (auto it = opened_.find(key); it != opened_.end()) return it->second;
  uint16_t result = NO_FONT;
  const std::string path = FindFile(fileName);
  if (!path.empty()) {
    if (auto face = FontFace::Open(path, index)) {
      // Entries are only appended, so a number stays valid, and the faces themselves do not move
      // when the list grows because each is held by pointer.
      result = static_cast<uint16_t>(faces_.size());
      faces_.push_back({std::move(face), script});
    } else {
      Log::Error("text: " + path + " is not a font it can read");
    }
  }
  // Failures are stored as well, so a missing file is not searched for again and an unreadable one
  // is not logged again.
  opened_.emplace(key, result);
  return result;
}

const std::vector<uint16_t>& FontChain::Chain(const std::string& face, bool bold) {
  const auto key = std::make_pair(face, bold);
  if (auto it = chains_.find(key); it != chains_.end()) return it->second;
  std::vector<uint16_t> chain;
  const std::string named = bold ? face + "-Bold" : face;
  // The named face is opened without a script, so Pick's script pass goes past it to a face made
  // for the script. A bold request without a bold file falls back to the regular file below.
  uint16_t first = IsValidAssetName(named) ? OpenFile(named + ".ttf", 0, USCRIPT_INVALID_CODE) : NO_FONT;
  if (first == NO_FONT && bold) first = IsValidAssetName(face) ? OpenFile(face + ".ttf", 0, USCRIPT_INVALID_CODE) : NO_FONT;
  if (first != NO_FONT) {
    chain.push_back(first);
  } else {
    Log::Error("text: no font \"" + named + "\" (looked in assets/fonts and the system font folders)");
  }
  std::string missing;
  for (const Fallback& f : FALLBACKS) {
    uint16_t index = bold && f.bold ? OpenFile(f.bold, f.index, f.script) : NO_FONT;
    if (index == NO_FONT) index = OpenFile(f.regular, f.index, f.script);
    if (index == NO_FONT) {
      missing += missing.empty() ? "" : ", ";
      missing += f.regular;
      continue;
    }
    // A named face can also be a fallback: "NotoSans-Regular" opens the same file as the first
    // table row, gets the same number from OpenFile, and must not be listed twice.
    if (index != first) chain.push_back(index);
  }
  if (!missing.empty() && !fallbacksLogged_) {
    fallbacksLogged_ = true;
    Log::Warning("text: fonts not installed (their scripts show as boxes): " + missing);
  }
  // Map elements stay in place when others are added, which keeps references returned earlier
  // valid.
  return chains_.emplace(key, std::move(chain)).first->second;
}

bool FontChain::HasAll(uint16_t face, std::string_view text, size_t begin, size_t end) const {
  const FontFace& f = *faces_[face].face;
  for (size_t i = begin; i < end;) {
    const char32_t c = DecodeUtf8(text, i, i);
    // Invisible characters are passed over, so a joiner or selector the font lacks does not rule
    // it out.
    if (!IsInvisible(c) && !f.Has(c)) return false;
  }
  return true;
}

uint16_t FontChain::Pick(const std::vector<uint16_t>& chain, std::string_view text, size_t begin,
                         size_t end, uint16_t previous) const {
  if (begin >= end || chain.empty()) return chain.empty() ? NO_FONT : chain.front();
  size_t next = begin;
  const char32_t first = DecodeUtf8(text, begin, next);
  // The first character's default presentation is the starting point, and later characters can
  // override it, the last one deciding. A heart, U+2764, is text by default, becomes emoji when
  // U+FE0F follows, and stays text with U+FE0E.
  bool emoji = u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI_PRESENTATION);
  for (size_t i = next; i < end;) {
    const char32_t c = DecodeUtf8(text, i, i);
    if (c == 0xFE0F || c == 0x20E3 || c == 0x200D ||
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER)) {
      emoji = true;
    } else if (c == 0xFE0E) {
      emoji = false;
    }
  }
  const int script = ScriptOf(first);
  // Not a colour face's spaces and punctuation, which are as wide as its pictures.
  if (!emoji && script == USCRIPT_INVALID_CODE && previous != NO_FONT &&
      !faces_[previous].face->colored() && HasAll(previous, text, begin, end)) {
    // A space after an Arabic word stays in the Arabic face if that face has a space, so the word
    // and the space remain one run.
    return previous;
  }
  // The flag is only a preference: a joiner also sets it in clusters that are not emoji, and when
  // no colour face has the whole cluster the later passes decide.
  if (emoji) {
    for (uint16_t f : chain) {
      if (faces_[f].face->colored() && HasAll(f, text, begin, end)) return f;
    }
  }
  if (script != USCRIPT_INVALID_CODE) {
    for (uint16_t f : chain) {
      if (faces_[f].script == script && HasAll(f, text, begin, end)) return f;
    }
  }
  for (uint16_t f : chain) {
    if (!faces_[f].face->colored() && HasAll(f, text, begin, end)) return f;
  }
  // No suitable face has the whole cluster, so one with at least its first character is taken,
  // colour faces included; the rest of the cluster may lack glyphs.
  for (uint16_t f : chain) {
    if (faces_[f].face->Has(first)) return f;
  }
  // An invisible character on its own, such as a zero width space, stays with the previous face
  // instead of counting as missing.
  return IsInvisible(first) && previous != NO_FONT ? previous : NO_FONT;
}

char32_t FontChain::FirstMissing(std::string_view text, const std::string& face) {
  // Only the regular weight is checked, character by character and not by cluster. Empty text
  // gives 0.
  const std::vector<uint16_t>& chain = Chain(face, false);
  for (size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i, i);
    if (IsInvisible(c)) continue;
    bool found = false;
    for (uint16_t f : chain) {
      if (faces_[f].face->Has(c)) {
        found = true;
        break;
      }
    }
    if (!found) return c;
  }
  return 0;
}

}  // namespace gh
