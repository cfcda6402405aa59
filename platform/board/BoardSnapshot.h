// BoardSnapshot: what one read of the board found at a node, fixed at the time of the read.
// A snapshot of a query holds the node's children in query order; otherwise children are in
// key order. Snapshots share their data and are cheap to copy; any thread may read them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/board/TreeValue.h"

namespace gh {

class BoardSnapshot {
 public:
  BoardSnapshot() = default;  // a snapshot of nothing, with an empty key
  BoardSnapshot(std::string key, TreeValue value);

  // The last key of the node's path; empty text for the root.
  const std::string& Key() const { return key_; }
  // Whether any value is stored at the node.
  bool Exists() const;
  // The value as text (TreeValue::ToText): a text as itself, numbers in decimal, objects as
  // JSON, empty text when nothing is there.
  std::string Text() const;
  // The stored value (null when nothing is there).
  const TreeValue& Value() const;

  // The child named key (a snapshot that does not exist when there is none).
  BoardSnapshot Child(const std::string& key) const;
  // The children, in query order for a query and by key otherwise.
  std::vector<BoardSnapshot> Children() const;
  size_t ChildrenCount() const;

 private:
  BoardSnapshot(std::string key, std::shared_ptr<const TreeValue> root, const TreeValue* node)
      : key_(std::move(key)), root_(std::move(root)), node_(node) {}

  std::string key_;
  std::shared_ptr<const TreeValue> root_;  // keeps node_ alive
  const TreeValue* node_ = nullptr;
};

}  // namespace gh
