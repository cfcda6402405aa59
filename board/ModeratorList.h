// ModeratorList: who moderates the board. Each moderator is a node moderators/{uid} holding the
// account's e-mail address. Only the board's owner writes there: ghosthunt-server's
// "moderators add|remove" command and, on a board embedded in the app, the first account made
// on it. No rule lets a client write below moderators/, and a moderator may read only their
// own entry (the app asks it to know whether to offer the queue). The access rules' term
// auth.moderator looks callers up here (Holds).
//
// Stateless; any thread. The functions that take a TreeStore write or read it directly, past
// the access rules: they are for the owner's tools, never for a request of a client.
#pragma once

#include <string>
#include <vector>

#include "board/TreeStore.h"
#include "platform/board/BoardUser.h"
#include "platform/core/Result.h"

namespace gh {

class ModeratorList {
 public:
  static constexpr const char* ROOT = "moderators";

  // moderators/{uid}; fails (Invalid) when uid cannot be a key.
  static Result<BoardPath> PathOf(const std::string& uid);
  // Whether uid is listed, read through current; false when the read fails.
  static bool Holds(const TreeStore::CurrentReader& current, const std::string& uid);

  struct Entry {
    std::string uid;
    std::string email;
  };
  // Lists the user; listing one already listed changes nothing.
  static Status Add(TreeStore& tree, const BoardUser& user);
  // Takes the user off the list; Ok when they were not on it.
  static Status Remove(TreeStore& tree, const std::string& uid);
  // Lists the user only when nobody is listed yet, in one transaction: true when they were.
  static Result<bool> AddIfNone(TreeStore& tree, const BoardUser& user);
  static Result<std::vector<Entry>> List(TreeStore& tree);
};

}  // namespace gh
