// AccessRules: who may read and write which part of the board's tree, and what the stored
// records hold, loaded from a rules file (board/board.rules is the default, compiled in; its
// header explains the format). Whatever the rules do not allow is refused.
//
// The checks return Ok or an Error whose message says why, for the log; the board shows people
// only "Permission denied.". A caller is the signed-in user's id, or none. A moderator is a
// caller listed at moderators/{uid} (ModeratorList); the checks look that up through the
// reader they are given, so the role lives in the tree and a client cannot claim it.
// An AccessRules is immutable after Parse; any number of threads may check at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/TreeStore.h"
#include "platform/board/BoardPath.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

class AccessRules {
 public:
  // Parses rules text. A bad file is refused with "<fileName> line N: <what is wrong>".
  static Result<AccessRules> Parse(std::string_view text, std::string_view fileName);
  // Reads and parses a rules file.
  static Result<AccessRules> Load(const std::string& path);
  // The rules shipped with the app and the server.
  static std::string_view DefaultText();
  static AccessRules Default();

  // The indexes the rules declare, for the store.
  const std::vector<DeclaredIndex>& indexes() const { return indexes_; }

  // current reads the tree, for the moderator list; without one nobody counts as a moderator.
  Status CheckRead(const std::optional<std::string>& caller, const BoardPath& path,
                   const TreeStore::CurrentReader& current = {}) const;
  // newValue is null for a removal; current reads the tree as it stands before the write.
  Status CheckWrite(const std::optional<std::string>& caller, const BoardPath& path,
                    const TreeValue& newValue, const TreeStore::CurrentReader& current) const;

 private:
  enum class Who { Nobody, Anyone, SignedIn, CallerIsKey, CallerIsMember, Moderator };
  struct Term {
    Who who = Who::Nobody;
    std::string name;  // the pattern's variable or the record's member
  };
  // Allows when any of its terms does ("A or B").
  struct Condition {
    std::vector<Term> anyOf;
  };
  enum class ValueKind { Text, Integer, Number, Boolean, True, Choice };
  struct ValueType {
    ValueKind kind = ValueKind::Text;
    int64_t min = 0;
    int64_t max = 0;
    bool equalsCaller = false;
    bool equalsKey = false;
    std::vector<std::string> choices;  // for Choice
  };
  struct Member {
    std::string name;
    ValueType type;
  };
  struct Block {
    std::vector<std::string> segments;  // "{name}" for a variable
    int line = 0;
    std::optional<Condition> read, write, record, remove;
    std::optional<ValueType> value;
    std::vector<Member> members;
    std::vector<std::string> holds;
  };
  using Bindings = std::vector<std::pair<std::string, std::string>>;
  class Parser;
  friend class Parser;

  static bool Match(const Block& block, const BoardPath& path, size_t depth, Bindings* bindings);
  static Status CheckValue(const ValueType& type, const TreeValue& value,
                           const std::optional<std::string>& caller, std::string_view key,
                           std::string_view what);
  static bool Allows(const Condition& condition, const std::optional<std::string>& caller,
                     const Bindings& bindings, const TreeValue* record,
                     const TreeStore::CurrentReader& current);
  Status CheckRecordWrite(const Block& record, const std::optional<std::string>& caller,
                          const BoardPath& path, const TreeValue& newValue,
                          const TreeStore::CurrentReader& current) const;
  Status CheckGrantedWrite(const std::optional<std::string>& caller, const BoardPath& path,
                           const TreeValue& newValue,
                           const TreeStore::CurrentReader& current) const;

  std::vector<Block> blocks_;
  std::vector<DeclaredIndex> indexes_;
};

}  // namespace gh
