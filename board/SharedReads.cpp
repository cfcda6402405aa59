#include "board/SharedReads.h"

namespace gh {
namespace {

// Values in a tree: the value itself and every value below it.
size_t NodesOf(const TreeValue& value) {
  size_t nodes = 1;
  if (value.IsObject()) {
    for (const TreeMember& member : value.members()) nodes += NodesOf(member.value);
  }
  return nodes;
}

// A scalar bound, with its kind: 1 and 1.0 are kept apart, though they print alike.
void AppendBound(std::string& out, const std::optional<TreeValue>& bound) {
  if (!bound) {
    out += '-';
    return;
  }
  out += static_cast<char>('a' + static_cast<int>(bound->kind()));
  out += bound->ToJson();
}

}  // namespace

// Keys and paths hold no control characters, so '\0' and '\1' cannot be part of them.
std::string SharedReads::QueryKey(const BoardPath& path, const QueryOptions& options) {
  std::string key = "q";
  key += path.ToString();
  key += '\0';
  key += options.orderByChild;
  key += '\0';
  AppendBound(key, options.startAt);
  key += '\0';
  AppendBound(key, options.endAt);
  key += '\0';
  key += options.startAtKey;
  key += '\0';
  key += options.endAtKey;
  key += '\0';
  key += std::to_string(options.limit);
  key += options.limitFrom == QueryOptions::LimitFrom::First ? 'f' : 'l';
  return key;
}

std::string SharedReads::ChildrenKey(const BoardPath& path, const std::vector<std::string>& keys) {
  std::string key = "c";
  key += path.ToString();
  for (const std::string& child : keys) {
    key += '\0';
    key += child;
  }
  return key;
}

std::shared_ptr<const SharedReads::Answer> SharedReads::Find(int64_t position,
                                                             const std::string& key) const {
  MutexLock lock(mutex_);
  if (position != position_) return nullptr;
  auto found = answers_.find(key);
  return found == answers_.end() ? nullptr : found->second;
}

void SharedReads::Keep(int64_t position, std::string key, Answer answer) {
  size_t nodes = 0;
  for (const TreeValue& value : answer) nodes += NodesOf(value);
  auto kept = std::make_shared<const Answer>(std::move(answer));
  std::unordered_map<std::string, std::shared_ptr<const Answer>> dropped;
  {
    MutexLock lock(mutex_);
    if (position < position_) return;
    if (position > position_) {
      dropped.swap(answers_);  // freed after the lock
      position_ = position;
      nodes_ = 0;
    }
    if (answers_.size() >= MOST_ANSWERS || nodes_ + nodes > MOST_NODES) return;
    if (answers_.emplace(std::move(key), std::move(kept)).second) nodes_ += nodes;
  }
}

}  // namespace gh
