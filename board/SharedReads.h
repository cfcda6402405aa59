// SharedReads: answers read at one position of the change log, kept for the other readers of
// the same store. Every committed write moves the log's position, so two reads of the same
// question inside views of the same position get the same answer: a feed read by many users
// between two writes is read from the database once.
//
// Only the newest position seen is kept. An answer of an older position is neither given nor
// kept (its reader's view began before a write that the kept answers have seen); one of a newer
// position drops everything kept before. At most MOST_ANSWERS answers and MOST_NODES values in
// all are kept; past that, answers are read but not kept.
//
// Threads: all calls may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

  // The question a query of path with options asks.
  static std::string QueryKey(const BoardPath& path, const QueryOptions& options);
  // The question a read of path's children named keys asks.
  static std::string ChildrenKey(const BoardPath& path, const std::vector<std::string>& keys);

  // The answer kept for key at position, or null.
  std::shared_ptr<const Answer> Find(int64_t position, const std::string& key) const
      GH_EXCLUDES(mutex_);
  // Keeps answer as read for key in a view of position.
  void Keep(int64_t position, std::string key, Answer answer) GH_EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  int64_t position_ GH_GUARDED_BY(mutex_) = -1;
  size_t nodes_ GH_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::string, std::shared_ptr<const Answer>> answers_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
