// TreeIndexes: the indexes a tree store was opened with, and the id each has in its database.
// A store and its readers share one (TreeStore::OpenReader), so a query that has no index is
// warned about once per process, whichever connection ran it.
//
// Threads: Find and NoteUnindexed may be called from any thread once the ids are set;
// SetIds only by the store while it opens, before any reader exists.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/board/BoardPath.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

// A declared index: the children of every node matching `parent` (nullopt matches any one key),
// ordered by their child at `orderBy`.
struct DeclaredIndex {
  std::vector<std::optional<std::string>> parent;
  BoardPath orderBy;
  std::string Describe() const;  // "stories/*/comments by timestamp"
  // Whether the first `count` keys of path match the first `count` segments of parent.
  bool PrefixMatches(const BoardPath& path, size_t count) const;
};

class TreeIndexes {
 public:
  explicit TreeIndexes(std::vector<DeclaredIndex> declared) : declared_(std::move(declared)) {}

  const std::vector<DeclaredIndex>& declared() const { return declared_; }
  // The stored id of declared()[index].
  int64_t Id(size_t index) const { return ids_[index]; }
  void SetIds(std::vector<int64_t> ids) { ids_ = std::move(ids); }

  // The index over the children of parent ordered by orderBy, if one was declared.
  std::optional<size_t> Find(const BoardPath& parent, const std::string& orderBy) const;
  // Logs, the first time only, that a query of path ordered by orderBy reads every child.
  void NoteUnindexed(const BoardPath& path, const std::string& orderBy) GH_EXCLUDES(notedMutex_);

 private:
  std::vector<DeclaredIndex> declared_;
  std::vector<int64_t> ids_;
  Mutex notedMutex_;
  std::set<std::string> noted_ GH_GUARDED_BY(notedMutex_);
};

}  // namespace gh
