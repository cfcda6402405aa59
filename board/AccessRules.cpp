/*
 * Turns a text of access rules into blocks, one per path pattern, and decides from them whether a
 * caller may read or write a path in a tree of values. Parsing stops at the first bad line and
 * reports its number; the finished rules are then only consulted. CheckRead looks for a grant at
 * the path or above it. CheckWrite first settles whether records are involved, then hands over to
 * CheckRecordWrite or CheckGrantedWrite. What is stored now is read through the CurrentReader
 * passed in, and whatever no rule allows is denied.
 */
#include "board/AccessRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "board/ModeratorList.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

// Strips blanks and tabs from both ends, and '\r' from the back only, which lets files with CRLF
// line ends parse although they are read in binary mode. The result is a view into the caller's
// text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A name of at least one character is required between the braces, so "{}" is not a variable and
// is checked as an ordinary key.
bool IsVariable(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// The whole text must be a number: from_chars has to stop exactly at the end, so "12a", "12 " and
// an empty text give nullopt, as does a value too large for 64 bits.
std::optional<int64_t> ParseInteger(std::string_view text) {
  int64_t value;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is C3
// A9: C3 counts, A9 does not, so the result is 1. An emoji joined from several code points counts
// as several.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

// Reads the file whole and passes its path on to Parse, where it serves to name the file in error
// messages.
Result<AccessRules> AccessRules::Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"Cannot read the rules file " + path + "."};
  std::stringstream text;
  text << file.rdbuf();
  return Parse(text.str(), path);
}

// A default text that no longer parses stops at the assert in builds that keep asserts, so parse
// errors there are a programming mistake and not a case for callers to handle.
AccessRules AccessRules::Default() {
  Result<AccessRules> rules = Parse(DefaultText(), "board.rules");
  assert(rules.ok() && "the shipped rules must parse");
  return std::move(rules).value();
}

// Reads a rules file line by line: a path starts a block, an indented "setting: value" adds to
// the block above it, and the whole is checked once every block is read.
class AccessRules::Parser {
 public:
  // Keeps a view of the file name, so the name must outlive the parser. Parse meets this by using
  // a temporary parser within one call.
  explicit Parser(std::string_view fileName) : fileName_(fileName) {}

  // Good for one run, since the rules are moved out at the end. A failure returns an error and no
  // partly read rules.
  Result<AccessRules> Run(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string rawLine;
    while (std::getline(lines, rawLine)) {
      ++lineNumber_;
      std::string_view line = rawLine;
      // Everything from '#' on is dropped wherever it stands, so neither a key nor a choice word
      // can contain that character.
      if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      if (Trim(line).empty()) continue;
      // The indent is tested on the untrimmed line, as it is all that tells a setting from a path.
      // The check above has made sure that the line is not empty.
      const bool indented = line.front() == ' ' || line.front() == '\t';
      Status parsed = indented ? Setting(Trim(line)) : BlockHead(Trim(line));
      if (!parsed) return parsed.error();
    }
    if (Status checked = CheckBlocks(); !checked) return checked.error();
    return std::move(rules_);
  }

 private:
  // Reports the line in lineNumber_, which Run advances and CheckBlocks sets back to the block
  // being checked.
  Error Fail(const std::string& what) const {
    return Error{std::string(fileName_) + " line " + std::to_string(lineNumber_) + ": " + what};
  }

  // A path pattern at the start of a line opens a block.
  Status BlockHead(std::string_view line) {
    Block next;
    next.line = lineNumber_;
    std::string_view rest = line;
    // Takes one segment per round. "stories/{id}" yields "stories", which must be a valid key, and
    // then "{id}", which is kept with its braces. Those braces are how the later code recognises a
    // variable.
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view segment = rest.substr(0, slash);
      if (!IsVariable(segment)) {
        if (Status checked = BoardPath::CheckKey(segment); !checked) return Fail(checked.message());
      }
      next.segments.emplace_back(segment);
      if (slash == std::string_view::npos) break;
      rest = rest.substr(slash + 1);
      if (rest.empty()) return Fail("a path cannot end with '/'.");
    }
    if (next.segments.size() > BoardPath::MAX_DEPTH) return Fail("the path is too deep.");
    // Duplicates are found by comparing the text of the segments, so "a/{x}" and "a/{y}" count as
    // different blocks although they match the same paths. The check functions have to cope with
    // several matching blocks.
    for (const Block& existing : rules_.blocks_) {
      if (existing.segments == next.segments) {
        return Fail("the path already has a block at line " + std::to_string(existing.line) + ".");
      }
    }
    rules_.blocks_.push_back(std::move(next));
    // push_back may move the blocks in memory, so the pointer is taken afresh after each one; an
    // older pointer must not be kept.
    block_ = &rules_.blocks_.back();
    return Ok();
  }

  // "name: value" below a block.
  Status Setting(std::string_view line) {
    if (!block_) return Fail("a setting must follow a path.");
    // Splits at the first colon, so a value may contain more of them. "member title: text 1..120"
    // gives the name "member title" and the value "text 1..120".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail("expected \"setting: value\".");
    std::string_view name = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    if (value.empty()) return Fail("the setting \"" + std::string(name) + "\" has no value.");
    if (name == "read" || name == "write" || name == "record" || name == "remove")
      return WhoSetting(name, value);
    if (name == "value") {
      if (block_->value) return Fail("\"value\" is given twice.");
      Result<ValueType> type = Type(value);
      if (!type) return type.error();
      block_->value = *type;
      return Ok();
    }
    if (name.substr(0, 7) == "member ") return MemberSetting(Trim(name.substr(7)), value);
    if (name == "holds") {
      if (Status checked = BoardPath::CheckKey(value); !checked) return Fail(checked.message());
      block_->holds.emplace_back(value);
      return Ok();
    }
    if (name == "index") return IndexSetting(value);
    return Fail("unknown setting \"" + std::string(name) + "\".");
  }

  // Reads a list of terms joined by " or ", of which one is enough. "caller = {uid} or
  // auth.moderator" splits at 14, giving "caller = {uid}", and goes on after the four characters
  // of " or " with "auth.moderator". The slot stays empty until every term has parsed.
  Status WhoSetting(std::string_view name, std::string_view value) {
    std::optional<Condition>& slot = name == "read"     ? block_->read
                                     : name == "write"  ? block_->write
                                     : name == "record" ? block_->record
                                                        : block_->remove;
    if (slot) return Fail("\"" + std::string(name) + "\" is given twice.");
    Condition condition;
    std::string_view rest = value;
    for (;;) {
      size_t split = rest.find(" or ");
      Result<Term> term = Who(Trim(rest.substr(0, split)));
      if (!term) return term.error();
      // The other three conditions are evaluated without a stored record to look into, so such a
      // term could not hold there.
      if (term->who == Who::CallerIsMember && name != "remove")
        return Fail("\"caller = member\" can only say who removes a record.");
      condition.anyOf.push_back(*term);
      if (split == std::string_view::npos) break;
      rest = rest.substr(split + 4);
    }
    slot = std::move(condition);
    return Ok();
  }

  Result<Term> Who(std::string_view who) {
    if (who == "anyone") return Term{Who::Anyone, {}};
    if (who == "signed-in") return Term{Who::SignedIn, {}};
    if (who == "auth.moderator") return Term{Who::Moderator, {}};
    if (who.substr(0, 8) == "caller =") {
      std::string_view name = Trim(who.substr(8));
      // With braces the name must be one of the block's own variables, and it is stored with its
      // braces because Match records its bindings in that form. Without braces it names a member
      // of the record, which may be listed later in the block, so only its form as a key is
      // checked here.
      if (IsVariable(name)) {
        for (const std::string& segment : block_->segments) {
          if (segment == name) return Term{Who::CallerIsKey, std::string(name)};
        }
        return Fail("\"" + std::string(name) + "\" is not a part of the block's path.");
      }
      if (BoardPath::CheckKey(name)) return Term{Who::CallerIsMember, std::string(name)};
    }
    return Fail("\"" + std::string(who) +
                "\" is not one of: anyone, signed-in, auth.moderator, caller = {name}, "
                "caller = member.");
  }

  Status MemberSetting(std::string_view member, std::string_view value) {
    if (Status checked = BoardPath::CheckKey(member); !checked) return Fail(checked.message());
    for (const Member& existing : block_->members) {
      if (existing.name == member)
        return Fail("the member \"" + std::string(member) + "\" is listed twice.");
    }
    Result<ValueType> type = Type(value);
    if (!type) return type.error();
    block_->members.push_back({std::string(member), *type});
    return Ok();
  }

  // Stores the block's path with each variable replaced by nullopt, which stands for any key at
  // that level: "stories/{id}" becomes "stories", nullopt. The index is kept in the list for the
  // whole rule set, not in the block.
  Status IndexSetting(std::string_view value) {
    Result<BoardPath> orderBy = BoardPath::Parse(value);
    if (!orderBy || orderBy->IsRoot())
      return Fail(orderBy ? "an index needs a child to order by." : orderBy.message());
    DeclaredIndex declared;
    for (const std::string& segment : block_->segments) {
      declared.parent.push_back(IsVariable(segment) ? std::nullopt
                                                    : std::optional<std::string>(segment));
    }
    declared.orderBy = *orderBy;
    rules_.indexes_.push_back(std::move(declared));
    return Ok();
  }

  static ValueType TypeOf(ValueKind kind) {
    ValueType type;
    type.kind = kind;
    return type;
  }

  // Splits off the first word to choose the type. Number, boolean and true take nothing after
  // them, so "number 1..5" falls through to the error at the end.
  Result<ValueType> Type(std::string_view type) {
    std::string_view word = type.substr(0, type.find(' '));
    std::string_view rest = Trim(type.substr(word.size()));
    if (word == "text") return TextType(rest);
    if (word == "integer") {
      ValueType parsed = TypeOf(ValueKind::Integer);
      // A plain "integer" is limited to the 32-bit range; a written range replaces both ends and
      // may go beyond it.
      if (Status ranged = Range(rest, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max(), parsed);
          !ranged) {
        return ranged.error();
      }
      return parsed;
    }
    if (word == "one" && rest.substr(0, 3) == "of ") return ChoiceType(Trim(rest.substr(3)));
    if (rest.empty() && word == "number") return TypeOf(ValueKind::Number);
    if (rest.empty() && word == "boolean") return TypeOf(ValueKind::Boolean);
    if (rest.empty() && word == "true") return TypeOf(ValueKind::True);
    return Fail("\"" + std::string(type) +
                "\" is not a type (text, integer, number, boolean, true, one of).");
  }

  Result<ValueType> TextType(std::string_view rest) {
    ValueType parsed = TypeOf(ValueKind::Text);
    // Both forms set a flag that makes CheckValue compare the text for equality and return before
    // it looks at the length range.
    if (rest == "= caller" || rest == "= key") {
      (rest == "= caller" ? parsed.equalsCaller : parsed.equalsKey) = true;
      parsed.max = 768;
      return parsed;
    }
    if (rest.empty())
      return Fail("a text needs its length range MIN..MAX, \"= caller\" or \"= key\".");
    // The defaults of 0 are never used, because an empty range has been refused just above.
    if (Status ranged = Range(rest, 0, 0, parsed); !ranged) return ranged.error();
    if (parsed.min < 0) return Fail("text lengths cannot be negative.");
    return parsed;
  }

  // "one of A, B, C": a text that is one of the words.
  Result<ValueType> ChoiceType(std::string_view rest) {
    ValueType parsed = TypeOf(ValueKind::Choice);
    while (!rest.empty()) {
      // Cuts at each comma and trims the word, so "A, B" gives "A" and "B". An empty word between
      // two commas is an error.
      size_t comma = rest.find(',');
      std::string_view word = Trim(rest.substr(0, comma));
      if (word.empty()) return Fail("\"one of\" needs words separated by commas.");
      parsed.choices.emplace_back(word);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    if (parsed.choices.empty()) return Fail("\"one of\" needs words separated by commas.");
    return parsed;
  }

  // "MIN..MAX", or the defaults when empty.
  Status Range(std::string_view rest, int64_t defaultMin, int64_t defaultMax, ValueType& parsed) {
    parsed.min = defaultMin;
    parsed.max = defaultMax;
    if (rest.empty()) return Ok();
    // "1..500" has its dots at 1 and reads as 1 and 500, both ends included. Blanks around the
    // dots are refused, since ParseInteger accepts digits and a minus sign alone.
    size_t dots = rest.find("..");
    std::optional<int64_t> min =
        dots == std::string_view::npos ? std::nullopt : ParseInteger(rest.substr(0, dots));
    std::optional<int64_t> max =
        dots == std::string_view::npos ? std::nullopt : ParseInteger(rest.substr(dots + 2));
    if (!min || !max || *min > *max)
      return Fail("\"" + std::string(rest) + "\" is not a range MIN..MAX.");
    parsed.min = *min;
    parsed.max = *max;
    return Ok();
  }

  // What a block may hold together, once all are read.
  Status CheckBlocks() {
    // Runs after the last line because the settings of a block may come in any order.
    // CheckRecordWrite relies on the first rule: it takes the first member of a record without
    // asking whether there is one.
    for (const Block& b : rules_.blocks_) {
      lineNumber_ = b.line;
      if (b.record && b.members.empty()) return Fail("a record needs its members.");
      if (!b.record && (!b.members.empty() || b.remove || !b.holds.empty()))
        return Fail("members, remove and holds belong to a record.");
      if (b.record && (b.value || b.write))
        return Fail("a record cannot also be a value or a write grant.");
    }
    return Ok();
  }

  std::string_view fileName_;
  int lineNumber_ = 0;
  AccessRules rules_;
  Block* block_ = nullptr;  // the block that settings go to
};

// Each call has its own parser, so no state carries over from one text to the next.
Result<AccessRules> AccessRules::Parse(std::string_view text, std::string_view fileName) {
  return Parser(fileName).Run(text);
}

// Compares the block with the first depth keys of the path, and needs the block to have exactly
// that many segments. "a/{id}" against "a/7/x" at depth 2 matches and binds "{id}" to "7". On a
// mismatch, bindings already added stay in the list, so callers use a fresh list for each block.
// Null means that the bindings are not wanted.
bool AccessRules::Match(const Block& block, const BoardPath& path, size_t depth,
                        Bindings* bindings) {
  if (block.segments.size() != depth || depth > path.depth()) return false;
  for (size_t i = 0; i < depth; ++i) {
    const std::string& segment = block.segments[i];
    if (IsVariable(segment)) {
      if (bindings) bindings->emplace_back(segment, path.keys()[i]);
    } else if (segment != path.keys()[i]) {
      return false;
    }
  }
  return true;
}

// True as soon as one term holds; an empty list allows nobody. A caller who is not signed in can
// pass through Anyone alone. The record is the stored one and is null where there is none to
// consult.
bool AccessRules::Allows(const Condition& condition, const std::optional<std::string>& caller,
                         const Bindings& bindings, const TreeValue* record,
                         const TreeStore::CurrentReader& current) {
  for (const Term& term : condition.anyOf) {
    switch (term.who) {
      case Who::Nobody: break;
      case Who::Anyone: return true;
      case Who::SignedIn:
        if (caller) return true;
        break;
      case Who::CallerIsKey:
        if (!caller) break;
        for (const auto& [name, key] : bindings) {
          if (name == term.name && key == *caller) return true;
        }
        break;
      case Who::CallerIsMember: {
        if (!caller || !record) break;
        const TreeValue* member = record->Find(term.name);
        // A stored member of another kind than text never equals the caller, and a missing one
        // fails in the same way.
        if (member && member->kind() == TreeValue::Kind::String && member->AsString() == *caller)
          return true;
        break;
      }
      case Who::Moderator:
        if (caller && ModeratorList::Holds(current, *caller)) return true;
        break;
    }
  }
  return false;
}

// Tests one value against its declared type. The key is the last key of the record's path, or of
// the value's own path for a granted write; what names the value in the message.
Status AccessRules::CheckValue(const ValueType& type, const TreeValue& value,
                               const std::optional<std::string>& caller, std::string_view key,
                               std::string_view what) {
  const std::string name(what);
  switch (type.kind) {
    case ValueKind::Text: {
      if (value.kind() != TreeValue::Kind::String) return Error{name + " must be a text", ErrorCode::Denied};
      const std::string& text = value.AsString();
      // The two equality forms come first and return, so the length range below applies to
      // ordinary texts only. A caller who is not signed in has no id that could match.
      if (type.equalsCaller) {
        if (!caller || text != *caller) return Error{name + " must be the caller's user id", ErrorCode::Denied};
        return Ok();
      }
      if (type.equalsKey) {
        if (text != key) return Error{name + " must equal the record's key", ErrorCode::Denied};
        return Ok();
      }
      size_t length = CharacterCount(text);
      if (static_cast<int64_t>(length) < type.min || static_cast<int64_t>(length) > type.max) {
        return Error{name + " must have " + std::to_string(type.min) + " to " +
                     std::to_string(type.max) + " characters", ErrorCode::Denied};
      }
      return Ok();
    }
    case ValueKind::Integer: {
      if (!value.IsNumber()) return Error{name + " must be a whole number", ErrorCode::Denied};
      double number = value.AsNumber();
      // Numbers arrive as double, so wholeness is tested with floor: 3.0 passes and 3.5 does not.
      // NaN fails because it is unequal to itself, and an infinity falls outside the range.
      if (std::floor(number) != number || number < static_cast<double>(type.min) ||
          number > static_cast<double>(type.max)) {
        return Error{name + " must be a whole number from " + std::to_string(type.min) + " to " +
                     std::to_string(type.max), ErrorCode::Denied};
      }
      return Ok();
    }
    case ValueKind::Number:
      if (!value.IsNumber()) return Error{name + " must be a number", ErrorCode::Denied};
      return Ok();
    case ValueKind::Boolean:
      if (value.kind() != TreeValue::Kind::Bool) return Error{name + " must be true or false", ErrorCode::Denied};
      return Ok();
    case ValueKind::True:
      if (value.kind() != TreeValue::Kind::Bool || !value.AsBool())
        return Error{name + " must be true", ErrorCode::Denied};
      return Ok();
    case ValueKind::Choice:
      if (value.kind() == TreeValue::Kind::String &&
          std::find(type.choices.begin(), type.choices.end(), value.AsString()) !=
              type.choices.end())
        return Ok();
      return Error{name + " must be one of the listed words", ErrorCode::Denied};
  }
  // Reached only if the kind is none of the cases above; it denies, so a new kind without a case
  // cannot let values through.
  return Error{name + " has an unknown type", ErrorCode::Denied};
}

Status AccessRules::CheckRead(const std::optional<std::string>& caller, const BoardPath& path,
                              const TreeStore::CurrentReader& current) const {
  // Walks from the root down to the path, so a grant on a block covers everything beneath it and a
  // deeper block cannot take it back. Grants add up: one matching block that allows the caller is
  // enough.
  for (size_t depth = 0; depth <= path.depth(); ++depth) {
    for (const Block& block : blocks_) {
      Bindings bindings;
      if (block.read && Match(block, path, depth, &bindings) &&
          Allows(*block.read, caller, bindings, nullptr, current)) {
        return Ok();
      }
    }
  }
  return Error{"no rule lets this caller read " +
               (path.IsRoot() ? std::string("the root") : path.ToString()), ErrorCode::Denied};
}

// Sorts a write into one of three cases: at or below a record, above records, or apart from them.
// The order matters, because CheckGrantedWrite knows nothing of records and relies on the first
// two cases having been dealt with here.
Status AccessRules::CheckWrite(const std::optional<std::string>& caller, const BoardPath& path,
                               const TreeValue& newValue,
                               const TreeStore::CurrentReader& current) const {
  // The deepest record at or above the path.
  const Block* record = nullptr;
  size_t recordDepth = 0;
  // There is no early exit, so a later match replaces an earlier one: the deepest record wins, and
  // among blocks of equal depth the last in the file.
  for (size_t depth = 0; depth <= path.depth(); ++depth) {
    for (const Block& block : blocks_) {
      if (block.record && Match(block, path, depth, nullptr)) {
        record = &block;
        recordDepth = depth;
      }
    }
  }
  if (record) {
    if (recordDepth < path.depth()) {
      // This chooses the message only; both cases are denied. With a record "stories/{id}" that
      // holds "comments", a write to stories/7/comments has recordDepth 2, and key 2 is
      // "comments", so it is reported as a collection.
      bool isCollection = recordDepth + 1 == path.depth() &&
                          std::find(record->holds.begin(), record->holds.end(),
                                    path.keys()[recordDepth]) != record->holds.end();
      return Error{isCollection ? "a collection of records is written one record at a time"
                                : "a record is written once, whole, and never changed", ErrorCode::Denied};
    }
    return CheckRecordWrite(*record, caller, path, newValue, current);
  }
  // A write above records would replace many of them at once.
  for (const Block& block : blocks_) {
    if (!block.record || block.segments.size() <= path.depth()) continue;
    bool above = true;
    for (size_t i = 0; i < path.depth() && above; ++i) {
      above = IsVariable(block.segments[i]) || block.segments[i] == path.keys()[i];
    }
    if (above) return Error{"records are written one at a time", ErrorCode::Denied};
  }
  return CheckGrantedWrite(caller, path, newValue, current);
}

// Handles a write exactly at a record's path, which can be a removal or a first creation but never
// a change. An error from reading the store is passed on as it is.
Status AccessRules::CheckRecordWrite(const Block& record, const std::optional<std::string>& caller,
                                     const BoardPath& path, const TreeValue& newValue,
                                     const TreeStore::CurrentReader& current) const {
  Bindings bindings;
  // The result is not needed: CheckWrite has already matched this block at full depth, and the
  // call is made for the bindings.
  Match(record, path, path.depth(), &bindings);
  Result<TreeValue> existing = current(path);
  if (!existing) return existing.error();

  if (newValue.IsNull()) {
    if (existing->IsNull()) return Ok();  // nothing there to protect
    // The record as stored is passed in, so "caller = member" is judged by what was saved earlier
    // and not by anything the caller sends now. A record without a remove setting cannot be
    // removed.
    if (!record.remove || !Allows(*record.remove, caller, bindings, &*existing, current)) {
      return Error{"this caller may not remove the record", ErrorCode::Denied};
    }
    return Ok();
  }

  if (!Allows(*record.record, caller, bindings, nullptr, current))
    return Error{"this caller may not create the record", ErrorCode::Denied};
  if (!existing->IsNull()) return Error{"the record already exists and is never overwritten", ErrorCode::Denied};
  // A record held by another record needs that record to exist.
  for (size_t depth = 0; depth + 1 < path.depth(); ++depth) {
    for (const Block& outer : blocks_) {
      if (!outer.record || !Match(outer, path, depth, nullptr)) continue;
      if (std::find(outer.holds.begin(), outer.holds.end(), path.keys()[depth]) ==
          outer.holds.end()) {
        return Error{"the record lies inside another record", ErrorCode::Denied};
      }
      BoardPath outerPath = path;
      while (outerPath.depth() > depth) outerPath = outerPath.Parent();
      // One member is enough to show that the outer record exists, because a record is accepted
      // only with all its members. Reading the record's own path instead would also find a node
      // that has nothing but held records beneath it.
      Result<BoardPath> probe = outerPath.Child(outer.members.front().name);
      Result<TreeValue> found = probe ? current(*probe) : Result<TreeValue>(probe.error());
      if (!found) return found.error();
      if (found->IsNull()) return Error{"the record it belongs to does not exist", ErrorCode::Denied};
    }
  }
  if (!newValue.IsObject()) return Error{"a record must be an object", ErrorCode::Denied};
  // Together with the loop below, this makes the members match the declaration exactly, with none
  // extra and none missing. A name given only under holds is refused too, so a new record cannot
  // bring held records along.
  for (const TreeMember& member : newValue.members()) {
    bool listed = false;
    for (const Member& m : record.members) listed = listed || m.name == member.key;
    if (!listed) return Error{"\"" + member.key + "\" is not a member of the record", ErrorCode::Denied};
  }
  for (const Member& m : record.members) {
    const TreeValue* value = newValue.Find(m.name);
    if (!value) return Error{"the member \"" + m.name + "\" is missing", ErrorCode::Denied};
    if (Status checked = CheckValue(m.type, *value, caller, path.LastKey(), "\"" + m.name + "\"");
        !checked) {
      return checked;
    }
  }
  return Ok();
}

// Needs a write grant at the path or above it, and then a declared type for each value stored.
// CheckWrite must have ruled out records first.
Status AccessRules::CheckGrantedWrite(const std::optional<std::string>& caller,
                                      const BoardPath& path, const TreeValue& newValue,
                                      const TreeStore::CurrentReader& current) const {
  bool granted = false;
  for (size_t depth = 0; depth <= path.depth() && !granted; ++depth) {
    for (const Block& block : blocks_) {
      Bindings bindings;
      if (block.write && Match(block, path, depth, &bindings) &&
          Allows(*block.write, caller, bindings, nullptr, current)) {
        granted = true;
        break;
      }
    }
  }
  if (!granted) return Error{"no rule lets this caller write " + path.ToString(), ErrorCode::Denied};
  // Null removes whatever is there, so there is no value to check and the grant alone decides.
  if (newValue.IsNull()) return Ok();

  // Every value written must land on a path with a value block.
  Status verdict = Ok();
  // Descends through objects and checks the leaves, building the full path of each on the way. It
  // is a std::function because it calls itself. An object without members has no leaves and
  // passes.
  std::function<void(const BoardPath&, const TreeValue&)> visit = [&](const BoardPath& at,
                                                                      const TreeValue& value) {
    // Once something has failed, the remaining siblings are skipped, which keeps the first error
    // as the answer.
    if (!verdict) return;
    if (value.IsObject()) {
      for (const TreeMember& member : value.members()) {
        Result<BoardPath> child = at.Child(member.key);
        if (!child) {
          verdict = child.error();
          return;
        }
        visit(*child, member.value);
      }
      return;
    }
    // The value block must match the leaf's whole path; one higher up does not cover it. If
    // several match, the first in the file decides.
    for (const Block& block : blocks_) {
      if (block.value && Match(block, at, at.depth(), nullptr)) {
        verdict = CheckValue(*block.value, value, caller, at.LastKey(), at.ToString());
        return;
      }
    }
    verdict = Error{"nothing may be stored at " + at.ToString(), ErrorCode::Denied};
  };
  visit(path, newValue);
  return verdict;
}

}  // namespace gh
