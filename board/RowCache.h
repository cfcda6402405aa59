// RowCache: the decoded rows of the tree a write transaction has read or written, so that a
// row read again (a parent of each written path, read for every write of a group) costs no
// further statement. It holds what the rows are inside the transaction: whoever writes a row
// must tell it (Keep, Drop), and it must be emptied when the transaction ends (committed or
// undone), since writers of other connections may change the rows after that.
//
// Plain data; used by one thread at a time (the tree store's, under its lock).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board/TreeValue.h"

namespace gh {

class RowCache {
 public:
  // The members kept for the row at an encoded path (empty: known to have no row), or null when
  // the cache does not know the row.
  const std::vector<TreeMember>* Find(std::string_view path) const;
  // The row at path holds members (none: it has no row).
  void Keep(std::string_view path, std::vector<TreeMember> members);
  // The rows in [from, to) were removed (or changed in ways not told): forgets them.
  void Drop(std::string_view from, std::string_view to);
  void Clear() { rows_.clear(); }

 private:
  std::map<std::string, std::vector<TreeMember>, std::less<>> rows_;
};

}  // namespace gh
