// TreeCodec: the byte forms the tree store keeps in SQLite.
//
// - Node paths: each key followed by the byte 0x01 (keys hold no control characters), so the
//   rows of a subtree are exactly the rows whose path starts with the subtree's path, and a
//   subtree is one range [EncodePath(p), PrefixEnd(EncodePath(p))).
// - Members: the scalar children of one object, in one row: for each, the key's length, the key,
//   a tag byte and the value (varint-coded whole numbers, 8-byte reals, length-prefixed text).
//   A row whose one member has the empty key holds the value of the row's own node.
// - Order keys: a child's order-by value as bytes whose plain byte order is the query order:
//   null, false, true, numbers ascending, texts by bytes, objects.
// Plain functions on plain data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board/BoardPath.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

class TreeCodec {
 public:
  static std::string EncodePath(const std::vector<std::string>& keys, size_t depth);
  static std::string EncodePath(const BoardPath& path) {
    return EncodePath(path.keys(), path.depth());
  }
  // The smallest byte string above every string that starts with prefix (prefix ends in 0x01).
  static std::string PrefixEnd(std::string_view prefix);
  // Splits an encoded path (relative or whole) back into keys.
  static std::vector<std::string_view> DecodePath(std::string_view encoded);

  // Scalar members, sorted by key.
  static std::string EncodeMembers(const std::vector<TreeMember>& members);
  // Fails on bytes that EncodeMembers did not make (a damaged row).
  static Result<std::vector<TreeMember>> DecodeMembers(std::string_view bytes);
  // Whether decoded members are a row of one scalar node's own value (one member, empty key).
  static bool IsOwnValueRow(const std::vector<TreeMember>& members) {
    return members.size() == 1 && members[0].key.empty();
  }

  // The order key of a value (a scalar, an object, or null for missing).
  static std::string OrderKey(const TreeValue& value);
  // The order key of child's value at orderBy (below child; null when missing).
  static std::string OrderKeyAt(const TreeValue& child, const BoardPath& orderBy);
  static constexpr char OBJECT_ORDER_TAG = 0x05;
};

}  // namespace gh
