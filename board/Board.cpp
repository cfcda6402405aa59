#include "board/Board.h"

#include "board/PrivateFiles.h"

#include <filesystem>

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
  // The folder holds password hashes and the tree: its owner's alone.
  if (Status folder = PrivateFiles::PrepareFolder(options.dataDir); !folder) return folder.error();
  Result<AccessRules> rules = options.rulesPath.empty()
                                  ? Result<AccessRules>(AccessRules::Default())
                                  : AccessRules::Load(options.rulesPath);
  if (!rules) return rules.error();
  TreeStore::Options treeOptions;
  treeOptions.filePath = (std::filesystem::path(options.dataDir) / "board.db").string();
  treeOptions.indexes = rules->indexes();
  treeOptions.checkWholeFile = options.checkWholeFile;
  treeOptions.busyTimeoutMs = options.busyTimeoutMs;
  treeOptions.postgresUrl = options.postgresUrl;
  Result<std::unique_ptr<TreeStore>> tree = TreeStore::Open(std::move(treeOptions));
  if (!tree) return tree.error();
  options.accounts.filePath = (std::filesystem::path(options.dataDir) / "accounts.db").string();
  options.accounts.postgresUrl = options.postgresUrl;
  options.accounts.busyTimeoutMs = options.busyTimeoutMs;
  Result<std::unique_ptr<AccountStore>> accounts = AccountStore::Open(std::move(options.accounts));
  if (!accounts) return accounts.error();
  return std::make_unique<Board>(std::move(rules).value(), std::move(tree).value(),
                                 std::move(accounts).value());
}

Result<TreeValue> Board::Read(const std::optional<std::string>& caller, const BoardPath& path,
                              const QueryOptions& options) {
  return ReadFrom(*tree_, caller, path, options);
}

Result<TreeValue> Board::ReadFrom(TreeStore& from, const std::optional<std::string>& caller,
                                  const BoardPath& path, const QueryOptions& options) {
  if (Status allowed = rules_.CheckRead(caller, path); !allowed) {
    Log::Warning("Board refused to let " + Who(caller) + " read " + Where(path) + ": " +
                 allowed.message() + ".");
    return Error{PERMISSION_DENIED, ErrorCode::Denied};
  }
  return from.Read(path, options);
}

std::vector<Status> Board::Write(const std::optional<std::string>& caller,
                                 std::vector<BoardWrite> writes) {
  std::vector<CallerWrite> each;
  for (BoardWrite& write : writes) each.push_back(CallerWrite{caller, std::move(write)});
  return WriteEach(std::move(each));
}

std::vector<Status> Board::WriteEach(std::vector<CallerWrite> each) {
  std::vector<BoardPath> paths;
  std::vector<BoardWrite> writes;
  for (CallerWrite& entry : each) {
    paths.push_back(entry.write.path);
    writes.push_back(std::move(entry.write));
  }
  auto guard = [&](size_t index, const BoardPath& path, const TreeValue& value,
                   const TreeStore::CurrentReader& current) -> Status {
    const std::optional<std::string>& caller = each[index].caller;
    Status allowed = rules_.CheckWrite(caller, path, value, current);
    if (allowed) return Ok();
    if (allowed.code() != ErrorCode::Denied) return allowed;  // the store failed, not the rules
    Log::Warning("Board refused to let " + Who(caller) + (value.IsNull() ? " remove " : " write ") +
                 Where(path) + ": " + allowed.message() + ".");
    return Error{PERMISSION_DENIED, ErrorCode::Denied};
  };
  std::vector<Status> results = tree_->Apply(std::move(writes), guard);
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i] && results[i].code() != ErrorCode::Denied) {
      Log::Warning("Board refused a write of " + Who(each[i].caller) + " to " + Where(paths[i]) +
                   ": " + results[i].message());
    }
  }
  return results;
}

}  // namespace gh
