// BoardPath: a validated address of one node of the board's tree, as its list of keys.
//
// Keys are non-empty, at most 768 bytes of valid UTF-8, and hold none of . $ # [ ] / nor control
// characters (U+0000 to U+001F and U+007F). A path is the keys joined by '/', with at most 31
// keys. "" and "/" name the root; any other empty key (a leading, trailing or doubled '/') is
// refused, since it usually means a piece of the path was missing when it was put together.
// Any thread may use these functions; BoardPath values are plain data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

class BoardPath {
 public:
  static constexpr size_t MAX_KEY_BYTES = 768;
  static constexpr size_t MAX_DEPTH = 31;  // depth below 32

  BoardPath() = default;  // the root

  // Parses text such as "stories/abc/comments". Fails with a message naming the bad key (or the
  // depth) when a key breaks the rules above.
  static Result<BoardPath> Parse(std::string_view text);

  // Fails with a message saying why when key is not a valid key.
  static Status CheckKey(std::string_view key);

  const std::vector<std::string>& keys() const { return keys_; }
  size_t depth() const { return keys_.size(); }
  bool IsRoot() const { return keys_.empty(); }
  // The last key; empty text for the root.
  std::string_view LastKey() const;

  // The path one level up; the root's parent is the root.
  BoardPath Parent() const;
  // This path extended by one key or by a relative path. Fails when a key is bad or the result
  // would be too deep.
  Result<BoardPath> Child(std::string_view relative) const;
  // Whether this path equals other or lies below it.
  bool IsWithin(const BoardPath& other) const;

  std::string ToString() const;  // keys joined by '/'; "" for the root

  friend bool operator==(const BoardPath&, const BoardPath&) = default;

 private:
  explicit BoardPath(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  std::vector<std::string> keys_;
};

}  // namespace gh
