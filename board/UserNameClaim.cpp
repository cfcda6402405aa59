/*
 * Recognizes writes that set a user name and derives the board path that stands for that name. Of
 * reduces a write, parsed or still JSON text, to uid, name and value; PathOf puts the result of
 * Key below ROOT, so names differing in case alone meet at one path.
 */
#include "board/UserNameClaim.h"

#include <unicode/unistr.h>

#include "board/JsonCodec.h"

namespace gh {
namespace {

constexpr size_t MAX_JSON_DEPTH = 32;

// '%' is escaped along with the forbidden characters, so the name "a%2E" becomes "a%252E" and
// cannot meet "a.", which becomes "a%2E".
bool Escaped(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == '.' || c == '$' || c == '#' || c == '[' ||
         c == ']' || c == '/';
}

}  // namespace

std::optional<UserNameClaim::Named> UserNameClaim::Of(const BoardPath& path,
                                                      const TreeValue& value) {
  const auto& keys = path.keys();
  if (keys.size() < 2 || keys.size() > 3 || keys[0] != "users") return std::nullopt;
  const TreeValue* name = &value;
  if (keys.size() == 3) {
    if (keys[2] != "username") return std::nullopt;
  } else {
    name = value.IsObject() ? value.Find("username") : nullptr;
  }
  if (!name || name->kind() != TreeValue::Kind::String) return std::nullopt;
  // The value kept is the whole one put at the path, which for users/{uid} is the full node.
  return Named{keys[1], name->AsString(), value};
}

std::optional<UserNameClaim::Named> UserNameClaim::Of(const BoardWrite& write) {
  switch (write.kind) {
    case BoardWrite::Kind::Remove: return std::nullopt;
    case BoardWrite::Kind::Set: return Of(write.path, write.value);
    case BoardWrite::Kind::SetJson: {
      // Tested before parsing, so JSON bound for other places costs nothing here.
      if (write.path.depth() < 2 || write.path.keys()[0] != "users") return std::nullopt;
      Result<TreeValue> value = JsonCodec::Parse(write.json, MAX_JSON_DEPTH);
      if (!value) return std::nullopt;
      return Of(write.path, *value);
    }
  }
  return std::nullopt;
}

std::string UserNameClaim::Key(std::string_view name) {
  std::string folded;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(folded);
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string key;
  // Escaping follows folding, so the hex digits stay upper case: "Ann.B" folds to "ann.b", and '.'
  // (0x2E) gives "ann%2Eb". Bytes from 0x80 up pass unchanged.
  for (char ch : folded) {
    const auto c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      key += '%';
      key += HEX[c >> 4];
      key += HEX[c & 0xF];
    } else {
      key += ch;
    }
  }
  return key;
}

BoardPath UserNameClaim::PathOf(std::string_view name) {
  Result<BoardPath> path = BoardPath::Parse(std::string(ROOT) + "/" + Key(name));
  // An empty name has no claim of its own; the rules refuse it with its write.
  return path ? *path : *BoardPath::Parse(std::string(ROOT) + "/%00");
}

}  // namespace gh
