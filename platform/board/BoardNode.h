// BoardNode: a handle on one node of a BoardDatabase, by path. Cheap to copy; any thread.
//
// A handle made from a bad path (Child with a bad key) remembers why: every request through it
// fails with that message and changes nothing. Writes return tasks that callers may ignore; the
// write still happens, in order with the client's other requests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardQuery.h"

namespace gh {

class BoardNode {
 public:
  BoardNode(std::shared_ptr<BoardDatabase> database, BoardPath path);

  // The last key of the path (empty for the root), and the whole path.
  std::string Key() const;
  std::string Path() const;
  bool IsValid() const { return error_.empty(); }

  // The node at a relative path below this one ("a" or "a/b/c").
  BoardNode Child(std::string_view relative) const;
  // A child with a new key made at once (see BoardDatabase::MakeChildKey); nothing is written.
  BoardNode NewChild() const;

  Task<Done> SetText(std::string text) const;
  Task<Done> SetFlag(bool flag) const;
  Task<Done> SetNumber(double number) const;
  // Replaces the value with the value of JSON text; bad JSON fails the task.
  Task<Done> SetJson(std::string json) const;
  Task<Done> Remove() const;

  Task<BoardSnapshot> ReadOnce() const;
  // BoardDatabase::OutOfReach of the node's board.
  bool BoardOutOfReach() const { return database_ && database_->OutOfReach(); }
  void KeepInSync(bool on) const;

  // Queries of this node's children (see QueryOptions).
  BoardQuery OrderByChild(std::string child) const;
  BoardQuery First(size_t count) const;
  BoardQuery Last(size_t count) const;

 private:
  BoardNode(std::shared_ptr<BoardDatabase> database, std::string error);
  BoardQuery AsQuery() const;
  Task<Done> Write(BoardWrite write) const;

  std::shared_ptr<BoardDatabase> database_;
  BoardPath path_;
  std::string error_;
};

}  // namespace gh
