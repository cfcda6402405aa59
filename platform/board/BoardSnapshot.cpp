/*
 * Lets many snapshots view one shared, constant value tree: the public constructor moves the tree
 * to the heap, and Child and Children make snapshots that point into it and share its ownership.
 */
#include "platform/board/BoardSnapshot.h"

namespace gh {
namespace {
const TreeValue NOTHING;
}

BoardSnapshot::BoardSnapshot(std::string key, TreeValue value)
    : key_(std::move(key)), root_(std::make_shared<const TreeValue>(std::move(value))) {
  node_ = root_.get();
}

bool BoardSnapshot::Exists() const {
  return node_ != nullptr && !node_->IsNull();
}

std::string BoardSnapshot::Text() const {
  return Value().ToText();
}

// NOTHING lasts as long as the program, so a reference can be returned even without a node.
const TreeValue& BoardSnapshot::Value() const {
  return node_ ? *node_ : NOTHING;
}

// A missing child keeps the key asked for but gets a null node.
BoardSnapshot BoardSnapshot::Child(const std::string& key) const {
  const TreeValue* child = node_ ? node_->Find(key) : nullptr;
  return BoardSnapshot(key, root_, child);
}

std::vector<BoardSnapshot> BoardSnapshot::Children() const {
  std::vector<BoardSnapshot> children;
  if (!node_) return children;
  children.reserve(node_->members().size());
  for (const TreeMember& member : node_->members()) {
    children.push_back(BoardSnapshot(member.key, root_, &member.value));
  }
  return children;
}

size_t BoardSnapshot::ChildrenCount() const {
  return node_ ? node_->members().size() : 0;
}

}  // namespace gh
