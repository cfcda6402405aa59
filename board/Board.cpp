#include "board/Board.h"

#include "board/PrivateFiles.h"

#include <filesystem>

#include "board/SqliteAccountEngine.h"
#include "board/SqliteTreeEngine.h"
#include "board/UserNameClaim.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

std::string Who(const std::optional<std::string>& caller) {
  return caller ? "user " + *caller : std::string("a signed-out caller");
}

std::string Where(const BoardPath& path) {
  return path.IsRoot() ? std::string("the root") : "\"" + path.ToString() + "\"";
}

}  // namespace

Board::Board(AccessRules rules, std::unique_ptr<TreeStore> tree,
             std::unique_ptr<AccountStore> accounts)
    : rules_(std::move(rules)), tree_(std::move(tree)), accounts_(std::move(accounts)) {}

Result<std::unique_ptr<Board>> Board::Open(Options options) {
  const std::filesystem::path dir(options.dataDir);
  const bool checkWholeFile = options.checkWholeFile;
  const int busyTimeoutMs = options.busyTimeoutMs;
  return Open(std::move(options), [&]() -> Result<Engines> {
    Result<std::unique_ptr<SqliteTreeEngine>> tree =
        SqliteTreeEngine::Open((dir / "board.db").string(), checkWholeFile, busyTimeoutMs);
    if (!tree) return tree.error();
    Result<std::unique_ptr<SqliteAccountEngine>> accounts =
        SqliteAccountEngine::Open((dir / "accounts.db").string(), busyTimeoutMs);
    if (!accounts) return accounts.error();
    return Engines{std::move(tree).value(), std::move(accounts).value()};
  });
}

Result<std::unique_ptr<Board>> Board::Open(Options options, const EngineOpener& openEngines) {
  // The folder holds password hashes and the tree: its owner's alone.
  if (Status folder = PrivateFiles::PrepareFolder(options.dataDir); !folder) return folder.error();
  Result<AccessRules> rules = options.rulesPath.empty()
                                  ? Result<AccessRules>(AccessRules::Default())
                                  : AccessRules::Load(options.rulesPath);
  if (!rules) return rules.error();
  Result<Engines> engines = openEngines();
  if (!engines) return engines.error();
  TreeStore::Options treeOptions;
  treeOptions.indexes = rules->indexes();
  Result<std::unique_ptr<TreeStore>> tree =
      TreeStore::Open(std::move(engines->tree), std::move(treeOptions));
  if (!tree) return tree.error();
  Result<std::unique_ptr<AccountStore>> accounts =
      AccountStore::Open(std::move(engines->accounts), std::move(options.accounts));
  if (!accounts) return accounts.error();
  return std::make_unique<Board>(std::move(rules).value(), std::move(tree).value(),
                                 std::move(accounts).value());
}

Result<TreeValue> Board::Read(const std::optional<std::string>& caller, const BoardPath& path,
                              const QueryOptions& options) {
  if (Status allowed = CheckRead(caller, path); !allowed) return allowed.error();
  return tree_->Read(path, options);
}

Result<TreeValue> Board::ReadFrom(TreeReader& from, const std::optional<std::string>& caller,
                                  const BoardPath& path, const QueryOptions& options) {
  if (Status allowed = CheckRead(caller, path); !allowed) return allowed.error();
  return from.Read(path, options);
}

Status Board::CheckRead(const std::optional<std::string>& caller, const BoardPath& path) const {
  if (Status allowed = rules_.CheckRead(caller, path); !allowed) {
    Log::Warning("Board refused to let " + Who(caller) + " read " + Where(path) + ": " +
                 allowed.message() + ".");
    return Error{PERMISSION_DENIED, ErrorCode::Denied};
  }
  return Ok();
}

std::vector<Status> Board::Write(const std::optional<std::string>& caller,
                                 std::vector<BoardWrite> writes) {
  std::vector<CallerWrite> each;
  for (BoardWrite& write : writes) each.push_back(CallerWrite{caller, std::move(write)});
  return WriteEach(std::move(each));
}

std::vector<Status> Board::WriteEach(std::vector<CallerWrite> each) {
  // Each user name written is preceded by its claim (UserNameClaim) in the same transaction.
  // owner[t] is the index in `each` of the t-th write of the transaction; claims[t] is set for a
  // claim, with the name write it claims for.
  std::vector<BoardPath> paths;
  std::vector<BoardWrite> writes;
  std::vector<size_t> owner;
  std::vector<std::optional<UserNameClaim::Named>> claims;
  std::vector<size_t> original;  // the place in the transaction of each write of `each`
  for (size_t i = 0; i < each.size(); ++i) {
    if (std::optional<UserNameClaim::Named> named = UserNameClaim::Of(each[i].write)) {
      writes.push_back(BoardWrite::Set(UserNameClaim::PathOf(named->name),
                                       TreeValue::String(named->uid)));
      paths.push_back(writes.back().path);
      owner.push_back(i);
      claims.push_back(std::move(named));
    }
    original.push_back(writes.size());
    paths.push_back(each[i].write.path);
    writes.push_back(std::move(each[i].write));
    owner.push_back(i);
    claims.push_back(std::nullopt);
  }
  auto judge = [&](const std::optional<std::string>& caller, const BoardPath& path,
                   const TreeValue& value, const TreeStore::CurrentReader& current) -> Status {
    Status allowed = rules_.CheckWrite(caller, path, value, current);
    if (allowed) return Ok();
    if (allowed.code() != ErrorCode::Denied) return allowed;  // the store failed, not the rules
    Log::Warning("Board refused to let " + Who(caller) + (value.IsNull() ? " remove " : " write ") +
                 Where(path) + ": " + allowed.message() + ".");
    return Error{PERMISSION_DENIED, ErrorCode::Denied};
  };
  // Whether the claim at claimPath may be, or is, the user's.
  auto claimHeldBy = [](const BoardPath& claimPath, const std::string& uid, bool freeWillDo,
                        const TreeStore::CurrentReader& current) -> Status {
    Result<TreeValue> holder = current(claimPath);
    if (!holder) return holder.error();
    if (holder->IsNull() && freeWillDo) return Ok();
    if (holder->kind() == TreeValue::Kind::String && holder->AsString() == uid) return Ok();
    return Error{UserNameClaim::TAKEN, ErrorCode::Conflict};
  };
  auto guard = [&](size_t index, const BoardPath& path, const TreeValue& value,
                   const TreeStore::CurrentReader& current) -> Status {
    const std::optional<std::string>& caller = each[owner[index]].caller;
    if (const std::optional<UserNameClaim::Named>& claim = claims[index]) {
      // A claim is taken only for a name write the rules allow, by its own user.
      if (caller != claim->uid) return Error{PERMISSION_DENIED, ErrorCode::Denied};
      const BoardPath& namePath = paths[original[owner[index]]];
      if (Status allowed = judge(caller, namePath, claim->value, current); !allowed) {
        return allowed;
      }
      return claimHeldBy(path, claim->uid, true, current);
    }
    if (Status allowed = judge(caller, path, value, current); !allowed) return allowed;
    if (std::optional<UserNameClaim::Named> named = UserNameClaim::Of(path, value)) {
      Status held = claimHeldBy(UserNameClaim::PathOf(named->name), named->uid, false, current);
      if (!held && held.code() == ErrorCode::Conflict) {
        Log::Warning("Board refused to let " + Who(caller) + " write " + Where(path) +
                     ": the user name is taken.");
      }
      return held;
    }
    return Ok();
  };
  std::vector<Status> all = tree_->Apply(std::move(writes), guard);
  std::vector<Status> results;
  for (size_t i = 0; i < each.size(); ++i) {
    results.push_back(all[original[i]]);
    const Status& result = results.back();
    if (!result && result.code() != ErrorCode::Denied && result.code() != ErrorCode::Conflict) {
      Log::Warning("Board refused a write of " + Who(each[i].caller) + " to " +
                   Where(paths[original[i]]) + ": " + result.message());
    }
  }
  return results;
}

}  // namespace gh
