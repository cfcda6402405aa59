// SharedReads: answers read at one position of the change log, kept for the other readers of
// the same store. Every committed write moves the log's position, so two reads of the same
// question inside views of the same position get the same answer: a feed read by many users
// between two writes is read from the database once.
//
// Only the newest position seen is kept. An answer of an older position is neither given nor
// kept (its reader's view began before a write that the kept answers have seen); one of a newer
// position drops everything kept before. An answer is kept the second time its question is
// read at a position, so that questions asked once (a page deep in the feed) cost no copy.
// At most MOST_ANSWERS answers and MOST_NODES values in all are kept: past that, the answers
// found least recently make room, and an answer larger than MOST_NODES is not kept.
//
// Threads: all calls may come from any thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/board/BoardPath.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class SharedReads {
 public:
  using Answer = std::vector<TreeValue>;

  static constexpr size_t MOST_ANSWERS = 1024;
  static constexpr size_t MOST_NODES = 64 * 1024;  // a few MiB
  static constexpr size_t MOST_ASKED = 8 * 1024;   // questions remembered as asked once

  // The question a query of path with options asks.
  static std::string QueryKey(const BoardPath& path, const QueryOptions& options);
  // The question a read of path's children named keys asks.
  static std::string ChildrenKey(const BoardPath& path, const std::vector<std::string>& keys);

  // The answer kept for key at position, or null.
  std::shared_ptr<const Answer> Find(int64_t position, const std::string& key) const
      GH_EXCLUDES(mutex_);
  // Keeps a copy of the count values from values as the answer for key, read in a view of
  // position, when key was read at position before.
  void Keep(int64_t position, std::string key, const TreeValue* values, size_t count)
      GH_EXCLUDES(mutex_);

 private:
  struct Kept {
    std::shared_ptr<const Answer> answer;
    size_t nodes;
    std::list<std::string>::iterator used;  // in used_
  };

  mutable Mutex mutex_;
  int64_t position_ GH_GUARDED_BY(mutex_) = -1;
  size_t nodes_ GH_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::string, Kept> answers_ GH_GUARDED_BY(mutex_);
  mutable std::list<std::string> used_ GH_GUARDED_BY(mutex_);  // keys, most recently found first
  std::unordered_set<size_t> asked_ GH_GUARDED_BY(mutex_);     // hashes of keys read once
};

}  // namespace gh
