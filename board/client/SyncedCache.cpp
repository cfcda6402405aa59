/*
 * Holds a tree in memory for each kept path, answers reads from these trees and stores them as
 * JSON. Values come in through Load from the store, through Apply for one kept root, and through
 * ApplyLocal for every usable copy a path touches. A copy answers reads only once it is usable,
 * that is after it was loaded or received a value at its root. Read and ReadKeptChildren leave
 * ordering, bounds and limits to Query. copies_ is guarded by mutex_, and Save writes to the store
 * after releasing it.
 */
#include "board/client/SyncedCache.h"

#include <algorithm>
#include <set>

#include "board/JsonCodec.h"
#include "board/client/ClientStore.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

// Puts value at keys[from..] below node (null removes), dropping objects left empty.
void PutAt(TreeValue& node, const std::vector<std::string>& keys, size_t from, TreeValue value) {
  if (from == keys.size()) {
    node = std::move(value);
    return;
  }
  // A plain value in the way gives place to an object: putting 1 at x/y when x is 5 drops the 5.
  // Removing something below a plain value changes nothing.
  if (!node.IsObject()) {
    if (value.IsNull()) return;
    node = TreeValue::Object();
  }
  std::vector<TreeMember>& members = node.members();
  auto it = std::find_if(members.begin(), members.end(),
                         [&](const TreeMember& m) { return m.key == keys[from]; });
  if (it == members.end()) {
    if (value.IsNull()) return;
    TreeValue child;
    PutAt(child, keys, from + 1, std::move(value));
    // Keep the children in key order, as the store hands them over.
    auto at = std::lower_bound(members.begin(), members.end(), keys[from],
                               [](const TreeMember& m, const std::string& key) { return m.key < key; });
    members.insert(at, TreeMember{keys[from], std::move(child)});
  } else {
    PutAt(it->value, keys, from + 1, std::move(value));
    // Emptiness travels upwards: removing a/b from {a:{b:1}} empties a, which turns null in the
    // inner call, is erased here, and leaves the root null as well.
    if (it->value.IsNull() || (it->value.IsObject() && it->value.members().empty()))
      members.erase(it);
  }
  if (members.empty()) node = TreeValue();
}

// Gives nullptr once a key is missing, and the node itself when no keys are left. The pointer
// leads into node, so it holds only while node is unchanged.
const TreeValue* At(const TreeValue& node, const std::vector<std::string>& keys, size_t from) {
  const TreeValue* current = &node;
  for (size_t i = from; i < keys.size() && current; ++i) current = current->Find(keys[i]);
  return current;
}

// Order of kinds: missing or null, false, true, numbers, strings, then the rest. Integers and
// reals share a rank so that 2 sorts before 2.5; two values of the last rank compare as equal,
// which leaves the order to their keys.
int Rank(const TreeValue* value) {
  if (!value || value->IsNull()) return 0;
  switch (value->kind()) {
    case TreeValue::Kind::Bool: return value->AsBool() ? 2 : 1;
    case TreeValue::Kind::Integer:
    case TreeValue::Kind::Real: return 3;
    case TreeValue::Kind::String: return 4;
    default: return 5;
  }
}

// <0, 0, >0 as a orders before, with or after b.
int Compare(const TreeValue* a, const TreeValue* b) {
  int ra = Rank(a), rb = Rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 3) {
    double x = a->AsNumber(), y = b->AsNumber();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ra == 4) return a->AsString().compare(b->AsString()) < 0 ? -1 : (a->AsString() == b->AsString() ? 0 : 1);
  return 0;
}

}  // namespace

SyncedCache::~SyncedCache() {
  std::vector<std::string> paths;
  {
    // The paths are collected first because Save takes saveMutex_ and then mutex_ itself, so it
    // must not be called with mutex_ held.
    MutexLock lock(mutex_);
    for (const auto& [text, copy] : copies_) paths.push_back(text);
  }
  for (const std::string& path : paths) Save(path, true);
}

void SyncedCache::Keep(const BoardPath& path) {
  MutexLock lock(mutex_);
  Copy& copy = copies_[path.ToString()];
  copy.path = path;
  // Holders are counted: only the first Keep loads the stored copy, and each Keep needs its own
  // Drop.
  if (++copy.holders == 1) Load(copy);
}

void SyncedCache::Load(Copy& copy) {
  if (!store_) return;
  Result<std::optional<std::string>> stored = store_->LoadCopy(copy.path.ToString());
  if (stored && !*stored) return;
  // The path's own depth is taken off the limit, so that path and content together stay within
  // MAX_DEPTH. A failed read and unreadable JSON both end in the warning below, with the copy not
  // usable yet.
  Result<TreeValue> value =
      stored ? JsonCodec::Parse(**stored, BoardPath::MAX_DEPTH - copy.path.depth())
             : Result<TreeValue>(stored.error());
  if (!value) {
    Log::Warning("The kept copy of \"" + copy.path.ToString() +
                 "\" could not be read back; it is made anew: " + value.message());
    return;
  }
  copy.value = std::move(value).value();
  copy.usable = true;
  copy.savedAt = std::chrono::steady_clock::now();
}

void SyncedCache::Save(const std::string& path, bool now) {
  if (!store_) return;
  // Covers taking the text and storing it, so that two saves cannot overtake each other and leave
  // the older text in the store.
  MutexLock saving(saveMutex_);
  std::string json;
  {
    MutexLock lock(mutex_);
    auto it = copies_.find(path);
    if (it == copies_.end()) return;
    Copy& copy = it->second;
    const auto time = std::chrono::steady_clock::now();
    if (!copy.unsaved || (!now && time - copy.savedAt < SAVE_INTERVAL)) return;
    json = copy.value.ToJson();
    // Cleared before the store is written: a change that comes in during the write sets it again
    // and is saved later.
    copy.unsaved = false;
    copy.savedAt = time;
  }
  if (Status saved = store_->SaveCopy(path, json); !saved)
    Log::Warning("The kept copy of \"" + path + "\" could not be stored: " + saved.message());
}

void SyncedCache::Drop(const BoardPath& path) {
  const std::string text = path.ToString();
  {
    MutexLock lock(mutex_);
    auto it = copies_.find(text);
    if (it == copies_.end() || it->second.holders > 1) {
      if (it != copies_.end()) --it->second.holders;
      return;
    }
  }
  Save(text, true);
  // The lock was released for Save, so the entry is looked up again. If a Keep came in between,
  // the count went from 1 to 2, drops back to 1 here, and the copy stays.
  MutexLock lock(mutex_);
  auto it = copies_.find(text);
  if (it != copies_.end() && --it->second.holders <= 0) copies_.erase(it);
}

void SyncedCache::Apply(const BoardPath& root, const BoardPath& relative, TreeValue value) {
  const std::string text = root.ToString();
  {
    MutexLock lock(mutex_);
    auto it = copies_.find(text);
    if (it == copies_.end()) return;
    Copy& copy = it->second;
    // A value at the root makes the copy whole. Changes below it that arrive earlier are
    // discarded, since they would land in an incomplete tree.
    if (relative.IsRoot()) copy.usable = true;
    if (!copy.usable) return;
    PutAt(copy.value, relative.keys(), 0, std::move(value));
    copy.unsaved = true;
  }
  // Stores at most once per SAVE_INTERVAL; changes held back stay marked unsaved until a later
  // Apply, the last Drop or the destructor.
  Save(text, false);
}

void SyncedCache::ApplyLocal(const BoardPath& path, const TreeValue& value) {
  {
    MutexLock lock(mutex_);
    for (auto& [text, copy] : copies_) {
      if (!copy.usable) continue;
      if (path.IsWithin(copy.path)) {
        // Keys are counted from the copy's own depth: for a copy at a and a write at a/b/c, the
        // walk starts at b.
        PutAt(copy.value, path.keys(), copy.path.depth(), value);
      } else if (copy.path.IsWithin(path)) {
        // The write covers the whole copy, which takes its part of the value: writing {b:{c:1}} at
        // a gives the copy at a/b the value {c:1}. If the value has no such part, the copy becomes
        // null.
        const TreeValue* part =
            value.IsNull() ? nullptr : At(value, copy.path.keys(), path.depth());
        copy.value = part ? *part : TreeValue();
      } else {
        continue;
      }
      copy.unsaved = true;  // stored with the stream's next event (the write's own, say)
    }
  }
}

std::optional<TreeValue> SyncedCache::Read(const BoardPath& path, const QueryOptions& options) const {
  MutexLock lock(mutex_);
  for (const auto& [text, copy] : copies_) {
    if (!copy.usable || !path.IsWithin(copy.path)) continue;
    const TreeValue* node = At(copy.value, path.keys(), copy.path.depth());
    // A node missing from a usable copy is a real answer, null; nullopt is kept for paths that no
    // usable copy covers.
    TreeValue value = node ? *node : TreeValue();
    if (options.IsWholeNode()) return value;
    return Query(value, options);
  }
  return std::nullopt;
}

std::optional<TreeValue> SyncedCache::ReadKeptChildren(
    const BoardPath& path, const QueryOptions& options,
    const std::vector<std::pair<BoardPath, TreeValue>>& local) const {
  TreeValue children = TreeValue::Object();
  bool kept = false;
  std::set<std::string> held;  // children whose copy in memory wins over a stored one
  {
    MutexLock lock(mutex_);
    for (const auto& [text, copy] : copies_) {
      if (copy.path.depth() != path.depth() + 1 || !copy.path.IsWithin(path)) continue;
      // Noted before the usable check, so a copy in memory that is still waiting for its value
      // also keeps the stored one from being used.
      held.insert(text);
      if (!copy.usable) continue;
      kept = true;
      if (!copy.value.IsNull()) PutAt(children, {std::string(copy.path.LastKey())}, 0, copy.value);
    }
  }
  // Children shown before a restart (or before the screen let them go) answer from their stored
  // copies, so the page the user saw last still shows while the server is away.
  if (store_) {
    Result<std::vector<std::pair<std::string, std::string>>> stored =
        store_->LoadCopiesBelow(path.ToString());
    if (!stored) Log::Warning("The kept copies could not be read back: " + stored.message());
    const auto none = std::vector<std::pair<std::string, std::string>>();
    for (const auto& [text, json] : stored ? *stored : none) {
      Result<BoardPath> at = BoardPath::Parse(text);
      if (!at || at->depth() != path.depth() + 1 || held.count(text)) continue;
      Result<TreeValue> value = JsonCodec::Parse(json, BoardPath::MAX_DEPTH - at->depth());
      if (!value) continue;
      kept = true;
      if (!value->IsNull()) PutAt(children, {std::string(at->LastKey())}, 0, *value);
    }
  }
  if (!kept) return std::nullopt;
  // The local values are laid on last, so they win over the copies, and a null among them removes
  // a child.
  for (const auto& [at, value] : local) {
    if (at.depth() > path.depth() && at.IsWithin(path)) PutAt(children, at.keys(), path.depth(), value);
  }
  // PutAt turns the tree null when its last child is removed; Query is then given an empty object
  // instead.
  return Query(children.IsObject() ? children : TreeValue::Object(), options);
}

TreeValue SyncedCache::Query(const TreeValue& node, const QueryOptions& options) {
  Result<BoardPath> orderBy = BoardPath::Parse(options.orderByChild);
  // Pointers are sorted and filtered, so only the children that remain are copied at the end.
  std::vector<const TreeMember*> children;
  for (const TreeMember& member : node.members()) children.push_back(&member);
  auto orderValue = [&](const TreeMember* member) -> const TreeValue* {
    if (!orderBy || orderBy->IsRoot()) return nullptr;
    return At(member->value, orderBy->keys(), 0);
  };
  // Equal values fall back to the key. Without a usable orderBy every child counts as null, which
  // leaves plain key order.
  std::stable_sort(children.begin(), children.end(), [&](const TreeMember* a, const TreeMember* b) {
    int order = orderBy && !orderBy->IsRoot() ? Compare(orderValue(a), orderValue(b)) : 0;
    return order != 0 ? order < 0 : a->key < b->key;
  });
  std::erase_if(children, [&](const TreeMember* member) {
    const TreeValue* value = orderValue(member);
    // The bound is the pair of value and key, itself included: with startAt 5 and startAtKey "m",
    // a child k with 5 is dropped, while m with 5 and a with 6 stay.
    if (options.startAt) {
      int order = Compare(value, &*options.startAt);
      if (order < 0 || (order == 0 && member->key < options.startAtKey)) return true;
    }
    if (options.endAt) {
      int order = Compare(value, &*options.endAt);
      // An empty endAtKey lets in all children whose value equals endAt; without that check every
      // key would sort after it and they would be dropped.
      if (order > 0 || (order == 0 && !options.endAtKey.empty() && member->key > options.endAtKey))
        return true;
    }
    return false;
  });
  // The limit applies after the bounds. Taking the last 2 of a, b, c, d leaves c, d, still in
  // ascending order.
  if (options.limit > 0 && children.size() > options.limit) {
    if (options.limitFrom == QueryOptions::LimitFrom::First) {
      children.resize(options.limit);
    } else {
      children.erase(children.begin(), children.end() - options.limit);
    }
  }
  TreeValue result = TreeValue::Object();
  for (const TreeMember* member : children) result.members().push_back(*member);
  return result;
}

}  // namespace gh
