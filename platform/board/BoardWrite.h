// BoardWrite: one change of the board's tree: put a value at a path (replacing the whole value
// there and everything below it), put a value given as JSON text, or remove the node with
// everything below it. Putting null or an empty object is the same as removing.
#pragma once

#include <string>

#include "platform/board/BoardPath.h"
#include "platform/board/TreeValue.h"

namespace gh {

struct BoardWrite {
  enum class Kind { Set, SetJson, Remove };

  BoardPath path;
  Kind kind = Kind::Remove;
  TreeValue value;   // Kind::Set
  std::string json;  // Kind::SetJson: JSON text, checked and parsed by the store

  static BoardWrite Set(BoardPath path, TreeValue value) {
    return {std::move(path), Kind::Set, std::move(value), {}};
  }
  static BoardWrite SetJson(BoardPath path, std::string json) {
    return {std::move(path), Kind::SetJson, {}, std::move(json)};
  }
  static BoardWrite Remove(BoardPath path) { return {std::move(path), Kind::Remove, {}, {}}; }
};

}  // namespace gh
