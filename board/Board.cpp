#include "board/Board.h"

#include "board/PrivateFiles.h"

#include <algorithm>
#include <filesystem>

#include "board/ModeratorList.h"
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

// How far a query with a limit reads past hidden children to fill its page.
constexpr size_t MOST_READ_FOR_A_PAGE = 1000;

// Logs a write that only a moderator may make: a decision (moderation/), a suspension, a
// report removed, or a story or comment of someone else removed; with the reason the moderator
// gave (for a removal, the one written to moderation/{itemId}/why before it).
void LogModeratorAction(const std::string& moderator, const BoardPath& path,
                        const TreeValue& value, const TreeStore::CurrentReader& current) {
  const auto& keys = path.keys();
  if (keys.empty()) return;
  auto text = [](const TreeValue* member) {
    return member && member->kind() == TreeValue::Kind::String ? member->AsString()
                                                               : std::string("(none given)");
  };
  if (keys[0] == "moderation" || keys[0] == "suspensions") {
    const TreeValue* why = value.IsObject() ? value.Find("why") : nullptr;
    Log::Info("Moderator " + moderator + (value.IsNull() ? " removed " : " wrote ") +
              Where(path) + (value.IsNull() ? "" : " = " + value.ToJson()) +
              "; why: " + text(why) + ".");
    return;
  }
  if (!value.IsNull()) return;
  if (keys[0] == "reports") {
    Log::Info("Moderator " + moderator + " removed the report " + Where(path) + ".");
    return;
  }
  const bool story = keys[0] == "stories" && keys.size() == 2;
  const bool comment = keys[0] == "stories" && keys.size() == 4 && keys[2] == "comments";
  if (!story && !comment) return;
  Result<TreeValue> item = current(path);
  if (!item || !item->IsObject()) return;
  const TreeValue* author = item->Find("authorId");
  if (author && author->kind() == TreeValue::Kind::String && author->AsString() == moderator)
    return;  // their own
  Result<BoardPath> whyPath = BoardPath::Parse("moderation/" + keys.back() + "/why");
  Result<TreeValue> why = whyPath ? current(*whyPath) : Result<TreeValue>(TreeValue());
  Log::Info("Moderator " + moderator + " deleted the " + (story ? "story " : "comment ") +
            Where(path) + " of user " + text(author) + "; why: " + text(why ? &*why : nullptr) +
            ".");
}

}  // namespace

Board::Board(AccessRules rules, std::unique_ptr<TreeStore> tree,
             std::unique_ptr<AccountStore> accounts, const Options& options)
    : rules_(std::move(rules)),
      visibility_(options.reportsToHide),
      posting_(options.posting, options.nowMs),
      tree_(std::move(tree)),
      accounts_(std::move(accounts)) {}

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
                                 std::move(accounts).value(), options);
}

Result<TreeValue> Board::Read(const std::optional<std::string>& caller, const BoardPath& path,
                              const QueryOptions& options) {
  return tree_->ReadEach([&](const TreeReader::Reads& read, const ObjectChildrenReader& children) {
    return ReadShown(read, children, caller, path, options);
  });
}

Result<TreeValue> Board::ReadFrom(TreeReader& from, const std::optional<std::string>& caller,
                                  const BoardPath& path, const QueryOptions& options) {
  // The query, the rules' reads and the filter's reads in one view: one transaction.
  return from.ReadTogether(
      [&](const TreeReader::Reads& read, const ObjectChildrenReader& children) {
        return ReadShown(read, children, caller, path, options);
      });
}

Result<TreeValue> Board::ReadShown(const Query& read, const ObjectChildrenReader& children,
                                   const std::optional<std::string>& caller,
                                   const BoardPath& path, const QueryOptions& options) {
  const TreeStore::CurrentReader current = [&read](const BoardPath& at) { return read(at, {}); };
  if (Status allowed = CheckRead(caller, path, current); !allowed) return allowed.error();
  if (!VisibilityFilter::Concerns(path)) return read(path, options);
  // A query with a limit reads further while hidden children leave its page short.
  QueryOptions reading = options;
  for (;;) {
    Result<TreeValue> value = read(path, reading);
    if (!value) return value;
    const size_t count = value->IsObject() ? value->members().size() : 0;
    Result<TreeValue> shown = visibility_.Apply(caller, path, std::move(value).value(), current, children);
    if (!shown || options.limit == 0) return shown;
    std::vector<TreeMember>& kept = shown->members();
    const bool exhausted = count < reading.limit;
    if (kept.size() >= options.limit || exhausted || reading.limit >= MOST_READ_FOR_A_PAGE) {
      if (kept.size() > options.limit) {
        if (options.limitFrom == QueryOptions::LimitFrom::First)
          kept.resize(options.limit);
        else
          kept.erase(kept.begin(), kept.end() - static_cast<ptrdiff_t>(options.limit));
      }
      return shown;
    }
    reading.limit = std::min(MOST_READ_FOR_A_PAGE, reading.limit * 2 + 10);
  }
}

Status Board::CheckRead(const std::optional<std::string>& caller, const BoardPath& path) const {
  return CheckRead(caller, path, [this](const BoardPath& at) { return tree_->Read(at); });
}

Status Board::CheckRead(const std::optional<std::string>& caller, const BoardPath& path,
                        const TreeStore::CurrentReader& current) const {
  if (Status allowed = rules_.CheckRead(caller, path, current); !allowed) {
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
  // A post is preceded by its counts (PostingLimits), which are taken only for a post the rules
  // and the rates allow: counted[t] is set for a count; marks[t] holds the post's path and value
  // for the first count, which the others and the post follow (follows[t]: refused with the
  // write before). housekeeping[t] is set for the removal of an expired count.
  struct Mark {
    BoardPath post;
    TreeValue value;
  };
  std::vector<std::optional<Mark>> marks;
  std::vector<bool> counted;
  std::vector<bool> follows;
  std::vector<bool> housekeeping;
  std::vector<Status> verdicts;  // each guard's answer, for the writes that follow it
  std::vector<std::string> posters;  // whose expired counts are already taken care of
  auto extra = [&](BoardWrite write, size_t ownerIndex, std::optional<Mark> mark, bool house) {
    paths.push_back(write.path);
    writes.push_back(std::move(write));
    owner.push_back(ownerIndex);
    claims.push_back(std::nullopt);
    marks.push_back(std::move(mark));
    counted.push_back(false);
    follows.push_back(false);
    housekeeping.push_back(house);
  };
  for (size_t i = 0; i < each.size(); ++i) {
    if (std::optional<UserNameClaim::Named> named = UserNameClaim::Of(each[i].write)) {
      extra(BoardWrite::Set(UserNameClaim::PathOf(named->name), TreeValue::String(named->uid)), i,
            std::nullopt, false);
      claims.back() = std::move(named);
    }
    const std::optional<std::string>& caller = each[i].caller;
    std::optional<TreeValue> post;
    if (posting_.Limited() && caller && PostingLimits::PostOf(each[i].write) != PostingLimits::Post::None)
      post = PostingLimits::ValueOf(each[i].write);
    if (post && std::find(posters.begin(), posters.end(), *caller) == posters.end()) {
      posters.push_back(*caller);
      for (BoardWrite& removal : posting_.Expired(*tree_, *caller))
        extra(std::move(removal), i, std::nullopt, true);
    }
    if (post) {
      const BoardPath& postPath = each[i].write.path;
      std::vector<BoardWrite> counts =
          posting_.Counts(*caller, PostingLimits::PostAt(postPath), postPath);
      for (size_t c = 0; c < counts.size(); ++c) {
        extra(std::move(counts[c]), i,
              c == 0 ? std::optional<Mark>(Mark{postPath, std::move(*post)}) : std::nullopt, false);
        counted.back() = true;
        follows.back() = c > 0;
      }
    }
    original.push_back(writes.size());
    extra(std::move(each[i].write), i, std::nullopt, false);
    follows.back() = post.has_value();
  }
  verdicts.resize(writes.size(), Ok());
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
  auto judged = [&](size_t index, const BoardPath& path, const TreeValue& value,
                    const TreeStore::CurrentReader& current) -> Status {
    const std::optional<std::string>& caller = each[owner[index]].caller;
    if (housekeeping[index]) return Ok();
    if (follows[index] && !verdicts[index - 1]) return verdicts[index - 1];
    if (counted[index] && !marks[index]) return Ok();  // judged with the post's first count
    if (caller) {
      if (Status free = posting_.CheckNotSuspended(*caller, current); !free) {
        if (free.code() == ErrorCode::Denied)
          Log::Warning("Board refused a write of suspended user " + *caller + " to " +
                       Where(path) + ".");
        return free;
      }
    }
    if (const std::optional<Mark>& mark = marks[index]) {
      // A count is taken only for a post the rules and the rates allow, by its own user.
      if (Status allowed = judge(caller, mark->post, mark->value, current); !allowed)
        return allowed;
      const PostingLimits::Post post = PostingLimits::PostAt(mark->post);
      if (Status within = posting_.CheckPost(*caller, post, current); !within) {
        Log::Warning("Board refused a post of user " + *caller + " to " + Where(mark->post) +
                     ": " + within.message());
        return within;
      }
      return Ok();
    }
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
    if (caller && ModeratorList::Holds(current, *caller))
      LogModeratorAction(*caller, path, value, current);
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
  auto guard = [&](size_t index, const BoardPath& path, TreeValue& value,
                   const TreeStore::CurrentReader& current) -> Status {
    verdicts[index] = judged(index, path, value, current);
    if (verdicts[index] && counted[index]) {
      Result<TreeValue> count = PostingLimits::Counted(path, current);
      if (count)
        value = std::move(count).value();
      else
        verdicts[index] = count.error();
    }
    return verdicts[index];
  };
  std::vector<Status> all = tree_->Apply(std::move(writes), guard);
  std::vector<Status> results;
  for (size_t i = 0; i < each.size(); ++i) {
    results.push_back(all[original[i]]);
    const Status& result = results.back();
    if (!result && result.code() != ErrorCode::Denied && result.code() != ErrorCode::Conflict &&
        result.code() != ErrorCode::Throttled) {
      Log::Warning("Board refused a write of " + Who(each[i].caller) + " to " +
                   Where(paths[original[i]]) + ": " + result.message());
    }
  }
  return results;
}

}  // namespace gh
