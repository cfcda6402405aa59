/*
 * Builds and compares node paths as lists of checked keys. Parse extends the empty root path
 * through Child, which cuts the text at '/' and passes each piece to CheckKey, which in turn walks
 * the key one UTF-8 sequence at a time. Child works on a copy of the keys, so a failure leaves the
 * starting path as it was.
 */
#include "platform/board/BoardPath.h"

#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not well formed
// (overlong forms, surrogates and code points above U+10FFFF are refused).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t length;
  unsigned int codePoint;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    codePoint = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    codePoint = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    codePoint = b0 & 0x07;
  } else {
    return 0;
  }
  // Tested before the loop, so that a sequence cut off by the end of the text is refused and not
  // read past it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  // The lead byte alone does not settle these: E0 80 80 decodes to 0 (overlong) and ED A0 80 to
  // 0xD800 (a surrogate).
  if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) return 0;
  if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

Status BoardPath::CheckKey(std::string_view key) {
  if (key.empty()) return Error{"A key cannot be empty.", ErrorCode::Invalid};
  if (key.size() > MAX_KEY_BYTES) {
    return Error{"The key \"" + std::string(key.substr(0, 40)) + "...\" is longer than 768 bytes.", ErrorCode::Invalid};
  }
  for (size_t i = 0; i < key.size();) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7F) return Error{"A key cannot contain control characters.", ErrorCode::Invalid};
    switch (c) {
      case '.':
      case '$':
      case '#':
      case '[':
      case ']':
      case '/':
        return Error{"The key \"" + std::string(key) + "\" contains '" + static_cast<char>(c) +
                     "'; keys cannot contain . $ # [ ] or /.", ErrorCode::Invalid};
      default:
        break;
    }
    size_t length = Utf8SequenceLength(key, i);
    if (length == 0) return Error{"A key must be valid UTF-8 text.", ErrorCode::Invalid};
    i += length;
  }
  return Ok();
}

Result<BoardPath> BoardPath::Parse(std::string_view text) {
  return BoardPath().Child(text);
}

std::string_view BoardPath::LastKey() const {
  return keys_.empty() ? std::string_view() : std::string_view(keys_.back());
}

BoardPath BoardPath::Parent() const {
  if (keys_.empty()) return *this;
  return BoardPath(std::vector<std::string>(keys_.begin(), keys_.end() - 1));
}

Result<BoardPath> BoardPath::Child(std::string_view relative) const {
  std::vector<std::string> keys = keys_;
  if (relative.empty() || relative == "/") return BoardPath(std::move(keys));
  size_t start = 0;
  // The <= gives a trailing '/' one more pass: for "a/", start becomes 2, equal to the size, and
  // the empty key found there is refused. For "a", start becomes 2, past the size of 1, and the
  // loop ends.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view key = relative.substr(start, end - start);
    if (key.empty()) {
      return Error{"The path \"" + std::string(relative.substr(0, 200)) +
                   "\" has an empty key (a leading, trailing or doubled '/').", ErrorCode::Invalid};
    }
    if (Status checked = CheckKey(key); !checked) return checked.error();
    keys.emplace_back(key);
    // Counts the keys this path already had, so a path of 30 keys accepts "a" but not "a/b".
    if (keys.size() > MAX_DEPTH) {
      return Error{"The path \"" + std::string(relative.substr(0, 200)) +
                   "\" is too deep; paths have at most 31 keys.", ErrorCode::Invalid};
    }
    start = end + 1;
  }
  return BoardPath(std::move(keys));
}

// Compares whole keys, so "ab" is not within "a"; the root has no keys, so every path is within
// it.
bool BoardPath::IsWithin(const BoardPath& other) const {
  if (other.keys_.size() > keys_.size()) return false;
  for (size_t i = 0; i < other.keys_.size(); ++i) {
    if (keys_[i] != other.keys_[i]) return false;
  }
  return true;
}

std::string BoardPath::ToString() const {
  std::string text;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (i > 0) text += '/';
    text += keys_[i];
  }
  return text;
}

}  // namespace gh
