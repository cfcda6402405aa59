/*
 * Matches queries to declared indexes and warns about queries that have none. Find gives a
 * position in the declared list, which Id turns into the database's own id; when there is no
 * match, TreeQuery calls NoteUnindexed and reads the whole node instead.
 */
#include "board/TreeIndexes.h"

#include "platform/core/Log.h"

namespace gh {

namespace {

// Past this many distinct unindexed queries, further ones are no longer noted.
constexpr size_t NOTED_AT_MOST = 1000;

}  // namespace

std::string DeclaredIndex::Describe() const {
  std::string text;
  for (size_t i = 0; i < parent.size(); ++i) {
    if (i > 0) text += '/';
    text += parent[i] ? *parent[i] : "*";
  }
  return text + " by " + orderBy.ToString();
}

// count must not exceed path's depth or the size of parent, since neither is checked here.
bool DeclaredIndex::PrefixMatches(const BoardPath& path, size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    if (parent[i] && *parent[i] != path.keys()[i]) return false;
  }
  return true;
}

std::optional<size_t> TreeIndexes::Find(const BoardPath& parent, const std::string& orderBy) const {
  for (size_t i = 0; i < declared_.size(); ++i) {
    const DeclaredIndex& declared = declared_[i];
    // Comparing the depths first keeps PrefixMatches within both lists. The first declared match
    // wins.
    if (declared.parent.size() == parent.depth() && declared.PrefixMatches(parent, parent.depth()) &&
        declared.orderBy.ToString() == orderBy) {
      return i;
    }
  }
  return std::nullopt;
}

void TreeIndexes::NoteUnindexed(const BoardPath& path, const std::string& orderBy) {
  {
    // The lock covers the set alone and is released before the warning is built and logged.
    MutexLock lock(notedMutex_);
    if (!noted_.insert(path.ToString() + " by " + orderBy).second || noted_.size() >= NOTED_AT_MOST)
      return;
  }
  Log::Warning("Board query of \"" + path.ToString() + "\" ordered by \"" + orderBy +
               "\" has no index and reads every child; declare an index in the rules file.");
}

}  // namespace gh
