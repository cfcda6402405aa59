/*
 * Turns reads into text keys and keeps their answers for a single log position. Keep notes only a
 * key's hash the first time and stores the answer when the key comes again, so Find normally
 * succeeds after two Keeps at one position. The map and the recency list hold the same keys, and
 * each map entry points at its place in the list, so both must change together under the lock.
 */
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
  if (found == answers_.end()) return nullptr;
  // Moves the key to the front without copying it; splice leaves the iterator stored in the entry
  // valid.
  used_.splice(used_.begin(), used_, found->second.used);
  return found->second.answer;
}

void SharedReads::Keep(int64_t position, std::string key, const TreeValue* values, size_t count) {
  const size_t hash = std::hash<std::string>()(key);
  std::vector<std::shared_ptr<const Answer>> dropped;  // freed after the lock
  {
    MutexLock lock(mutex_);
    if (position < position_) return;
    if (position > position_) {
      for (auto& [unused, old] : answers_) dropped.push_back(std::move(old.answer));
      answers_.clear();
      used_.clear();
      asked_.clear();
      position_ = position;
      nodes_ = 0;
    }
    if (answers_.count(key)) return;
    if (asked_.size() >= MOST_ASKED) asked_.clear();
    // Two keys with the same hash only cause one to be kept a read early: answers are looked up by
    // the full key, so they are never mixed up.
    if (asked_.insert(hash).second) return;  // asked for the first time
  }
  // Counting and copying run without the lock so that large answers do not hold up other readers.
  size_t nodes = 0;
  for (size_t i = 0; i < count; ++i) nodes += NodesOf(values[i]);
  if (nodes > MOST_NODES) return;
  auto kept = std::make_shared<const Answer>(values, values + count);
  MutexLock lock(mutex_);
  // Checked again because another thread may have moved the position or kept this key while the
  // lock was free.
  if (position != position_ || answers_.count(key)) return;
  // nodes alone fits within MOST_NODES, so dropping from the back makes enough room at the latest
  // when the list is empty.
  while (!used_.empty() && (answers_.size() >= MOST_ANSWERS || nodes_ + nodes > MOST_NODES)) {
    auto oldest = answers_.find(used_.back());
    nodes_ -= oldest->second.nodes;
    dropped.push_back(std::move(oldest->second.answer));
    answers_.erase(oldest);
    used_.pop_back();
  }
  used_.push_front(key);
  answers_.emplace(std::move(key), Kept{std::move(kept), nodes, used_.begin()});
  nodes_ += nodes;
}

}  // namespace gh
