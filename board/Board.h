// Board: the tree store under the access rules, with the accounts beside it: what the embedded
// service and the server stand on. Every read and write goes through the rules; a refused one
// fails with "Permission denied." and is logged with the reason. Every other refused write
// (bad path, bad JSON) is logged too and keeps its own message. User names are unique whatever
// their case (UserNameClaim): a name another user holds is refused with ErrorCode::Conflict and
// UserNameClaim::TAKEN, and logged.
//
// Moderation: reads leave out what VisibilityFilter hides from the reader (a query with a
// limit reads further, so that a page stays full while there are stories to fill it); writes
// are refused while the writer is suspended and past the posting rates (PostingLimits); every
// write that only a moderator may make is logged with who, what and why.
//
// Files in the data folder: board.db (the tree) and accounts.db (accounts and sessions); or, on
// engines the caller opens (the server's StorageEngines), both in one PostgreSQL database shared
// by every process opened on it.
// All functions may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/AccessRules.h"
#include "board/AccountStore.h"
#include "board/PostingLimits.h"
#include "board/SqliteConnection.h"
#include "board/TreeStore.h"
#include "board/VisibilityFilter.h"

namespace gh {

class Board {
 public:
  static constexpr const char* PERMISSION_DENIED = "Permission denied.";

  struct Options {
    std::string dataDir;    // created when missing
    std::string rulesPath;  // empty: the rules shipped with the program
    AccountStore::Options accounts;
    // The SQLite files: how long statements wait for another connection's lock, and whether
    // the tree's file is checked page by page at open.
    int busyTimeoutMs = SqliteConnection::BUSY_TIMEOUT_MS;
    bool checkWholeFile = false;
    // Distinct reporters that hide a story or comment until a moderator decides.
    int reportsToHide = VisibilityFilter::DEFAULT_REPORTS_TO_HIDE;
    // Posts per user; none: not counted (the board embedded in the app).
    std::optional<PostingLimits::Rates> posting;
    // Milliseconds since 1970 UTC, for the posting rates and suspensions; the system clock
    // when empty.
    std::function<int64_t()> nowMs;
  };

  struct Engines {
    std::unique_ptr<TreeEngine> tree;
    std::unique_ptr<AccountEngine> accounts;
  };
  // Opens the board's engines; called once the data folder is ready and the rules are read.
  using EngineOpener = std::function<Result<Engines>()>;

  // The board in the SQLite files of the data folder. Fails with a message naming the file when
  // the folder, a database or the rules cannot be used; nothing on disk is replaced.
  static Result<std::unique_ptr<Board>> Open(Options options);
  // The board on the engines that openEngines gives; fails as above, or with its failure.
  static Result<std::unique_ptr<Board>> Open(Options options, const EngineOpener& openEngines);

  // caller: the signed-in user's id, or none.
  Result<TreeValue> Read(const std::optional<std::string>& caller, const BoardPath& path,
                         const QueryOptions& options = {});
  // As Read, but reads from `from`, a reader of the board's tree (TreeStore::OpenReader: a
  // connection of its own, so that reads of several threads proceed side by side), with the
  // rules' and the filter's reads in the same view (TreeReader::ReadTogether).
  Result<TreeValue> ReadFrom(TreeReader& from, const std::optional<std::string>& caller,
                             const BoardPath& path, const QueryOptions& options = {});
  // Whether the access rules let caller read path (on the board's own connection); a refusal
  // is logged and fails with PERMISSION_DENIED (ErrorCode::Denied). What Read checks first.
  Status CheckRead(const std::optional<std::string>& caller, const BoardPath& path) const;
  std::vector<Status> Write(const std::optional<std::string>& caller,
                            std::vector<BoardWrite> writes);

  struct CallerWrite {
    std::optional<std::string> caller;
    BoardWrite write;
  };
  // As Write, for the writes of several callers, each judged as its own caller, all in one
  // transaction (one durable commit for the group).
  std::vector<Status> WriteEach(std::vector<CallerWrite> writes);

  TreeStore& tree() { return *tree_; }
  AccountStore& accounts() { return *accounts_; }
  const AccessRules& rules() const { return rules_; }
  const VisibilityFilter& visibility() const { return visibility_; }

  Board(AccessRules rules, std::unique_ptr<TreeStore> tree, std::unique_ptr<AccountStore> accounts,
        const Options& options);

 private:
  // Fails with PERMISSION_DENIED (logged with the reason) when the rules refuse the read;
  // current reads the tree for the moderator list.
  Status CheckRead(const std::optional<std::string>& caller, const BoardPath& path,
                   const TreeStore::CurrentReader& current) const;
  using Query = std::function<Result<TreeValue>(const BoardPath&, const QueryOptions&)>;
  // A read through read, checked by the rules and left without what VisibilityFilter hides
  // (reading the decisions of many items together through children, when it is set).
  Result<TreeValue> ReadShown(const Query& read, const ObjectChildrenReader& children,
                              const std::optional<std::string>& caller,
                              const BoardPath& path, const QueryOptions& options);

  AccessRules rules_;
  VisibilityFilter visibility_;
  PostingLimits posting_;
  std::unique_ptr<TreeStore> tree_;
  std::unique_ptr<AccountStore> accounts_;
};

}  // namespace gh
