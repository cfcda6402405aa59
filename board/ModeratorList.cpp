/*
 * Keeps one node per moderator under ROOT and reads or writes it through the tree. Add, Remove,
 * AddIfNone and Holds turn the user id into a path with PathOf first, so an id that cannot be a
 * key stops there, before the tree is touched. Holds reads through the reader it is given; List
 * and the writing functions use the TreeStore itself.
 */
#include "board/ModeratorList.h"

#include "platform/board/ErrorCode.h"

namespace gh {

Result<BoardPath> ModeratorList::PathOf(const std::string& uid) {
  Result<BoardPath> path = BoardPath::Parse(std::string(ROOT) + "/" + uid);
  // The depth check refuses an id with a slash in it: "a/b" would give moderators/a/b, depth 3, a
  // place below another entry.
  if (!path || path->depth() != 2) return Error{"Not a user id.", ErrorCode::Invalid};
  return path;
}

bool ModeratorList::Holds(const TreeStore::CurrentReader& current, const std::string& uid) {
  if (!current) return false;
  Result<BoardPath> path = PathOf(uid);
  if (!path) return false;
  Result<TreeValue> entry = current(*path);
  // A node that is not there reads as null, so a read that succeeds does not yet mean the user is
  // listed.
  return entry && !entry->IsNull();
}

Status ModeratorList::Add(TreeStore& tree, const BoardUser& user) {
  Result<BoardPath> path = PathOf(user.userId);
  if (!path) return path.error();
  return tree.Apply(BoardWrite::Set(*path, TreeValue::String(user.email)));
}

Status ModeratorList::Remove(TreeStore& tree, const std::string& uid) {
  Result<BoardPath> path = PathOf(uid);
  if (!path) return path.error();
  return tree.Apply(BoardWrite::Remove(*path));
}

Result<bool> ModeratorList::AddIfNone(TreeStore& tree, const BoardUser& user) {
  Result<BoardPath> path = PathOf(user.userId);
  if (!path) return path.error();
  bool someone = false;
  Status added = tree.Apply(BoardWrite::Set(*path, TreeValue::String(user.email)),
                            [&](size_t, const BoardPath&, const TreeValue&,
                                const TreeStore::CurrentReader& current) -> Status {
                              Result<TreeValue> all = current(path->Parent());
                              if (!all) return all.error();
                              someone = !all->IsNull();
                              if (someone) return Error{"listed already", ErrorCode::Conflict};
                              return Ok();
                            });
  // Tested before added, because Apply also fails when the check refuses: a list already in use is
  // the answer false, other failures are errors.
  if (someone) return false;
  if (!added) return added.error();
  return true;
}

Result<std::vector<ModeratorList::Entry>> ModeratorList::List(TreeStore& tree) {
  Result<TreeValue> all = tree.Read(*BoardPath::Parse(ROOT));
  if (!all) return all.error();
  std::vector<Entry> entries;
  if (!all->IsObject()) return entries;
  for (const TreeMember& member : all->members()) {
    entries.push_back({member.key, member.value.kind() == TreeValue::Kind::String
                                       ? member.value.AsString()
                                       : std::string()});
  }
  return entries;
}

}  // namespace gh
