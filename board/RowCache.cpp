/*
 * Finds, replaces and forgets rows in a map ordered by encoded path; that order lets Drop erase a
 * whole range with two searches, without visiting the other rows.
 */
#include "board/RowCache.h"

namespace gh {

const std::vector<TreeMember>* RowCache::Find(std::string_view path) const {
  auto found = rows_.find(path);
  return found == rows_.end() ? nullptr : &found->second;
}

void RowCache::Keep(std::string_view path, std::vector<TreeMember> members) {
  auto found = rows_.find(path);
  if (found != rows_.end()) {
    found->second = std::move(members);
  } else {
    rows_.emplace(std::string(path), std::move(members));
  }
}

void RowCache::Drop(std::string_view from, std::string_view to) {
  rows_.erase(rows_.lower_bound(from), rows_.lower_bound(to));
}

}  // namespace gh
