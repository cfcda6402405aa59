#include "board/AccessRules.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsVariable(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  int64_t value;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

Result<AccessRules> AccessRules::Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"Cannot read the rules file " + path + "."};
  std::stringstream text;
  text << file.rdbuf();
  return Parse(text.str(), path);
}

AccessRules AccessRules::Default() {
  Result<AccessRules> rules = Parse(DefaultText(), "board.rules");
  assert(rules.ok() && "the shipped rules must parse");
  return std::move(rules).value();
}

Result<AccessRules> AccessRules::Parse(std::string_view text, std::string_view fileName) {
  AccessRules rules;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    return Error{std::string(fileName) + " line " + std::to_string(lineNumber) + ": " + what};
  };

  auto parseWho = [&](std::string_view who, Block& block) -> Result<Condition> {
    if (who == "anyone") return Condition{Who::Anyone, {}};
    if (who == "signed-in") return Condition{Who::SignedIn, {}};
    if (who.substr(0, 8) == "caller =") {
      std::string_view name = Trim(who.substr(8));
      if (IsVariable(name)) {
        for (const std::string& segment : block.segments) {
          if (segment == name) return Condition{Who::CallerIsKey, std::string(name)};
        }
        return fail("\"" + std::string(name) + "\" is not a part of the block's path.");
      }
      if (BoardPath::CheckKey(name)) return Condition{Who::CallerIsMember, std::string(name)};
    }
    return fail("\"" + std::string(who) +
                "\" is not one of: anyone, signed-in, caller = {name}, caller = member.");
  };

  auto parseType = [&](std::string_view type) -> Result<ValueType> {
    ValueType parsed;
    std::string_view word = type.substr(0, type.find(' '));
    std::string_view rest = Trim(type.substr(word.size()));
    auto parseRange = [&](int64_t defaultMin, int64_t defaultMax) -> Status {
      parsed.min = defaultMin;
      parsed.max = defaultMax;
      if (rest.empty()) return Ok();
      size_t dots = rest.find("..");
      std::optional<int64_t> min =
          dots == std::string_view::npos ? std::nullopt : ParseInteger(rest.substr(0, dots));
      std::optional<int64_t> max =
          dots == std::string_view::npos ? std::nullopt : ParseInteger(rest.substr(dots + 2));
      if (!min || !max || *min > *max)
        return fail("\"" + std::string(rest) + "\" is not a range MIN..MAX.");
      parsed.min = *min;
      parsed.max = *max;
      return Ok();
    };
    if (word == "text") {
      parsed.kind = ValueKind::Text;
      if (rest == "= caller") {
        parsed.equalsCaller = true;
        parsed.max = 768;
        return parsed;
      }
      if (rest == "= key") {
        parsed.equalsKey = true;
        parsed.max = 768;
        return parsed;
      }
      if (rest.empty())
        return fail("a text needs its length range MIN..MAX, \"= caller\" or \"= key\".");
      if (Status ranged = parseRange(0, 0); !ranged) return ranged.error();
      if (parsed.min < 0) return fail("text lengths cannot be negative.");
      return parsed;
    }
    if (word == "integer") {
      parsed.kind = ValueKind::Integer;
      if (Status ranged =
              parseRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
          !ranged) {
        return ranged.error();
      }
      return parsed;
    }
    if (rest.empty() && word == "number") return ValueType{ValueKind::Number};
    if (rest.empty() && word == "boolean") return ValueType{ValueKind::Boolean};
    if (rest.empty() && word == "true") return ValueType{ValueKind::True};
    return fail("\"" + std::string(type) +
                "\" is not a type (text, integer, number, boolean, true).");
  };

  Block* block = nullptr;
  std::istringstream lines{std::string(text)};
  std::string rawLine;
  while (std::getline(lines, rawLine)) {
    ++lineNumber;
    std::string_view line = rawLine;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (Trim(line).empty()) continue;
    const bool indented = line.front() == ' ' || line.front() == '\t';
    line = Trim(line);

    if (!indented) {
      Block next;
      next.line = lineNumber;
      std::string_view rest = line;
      while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (!IsVariable(segment)) {
          if (Status checked = BoardPath::CheckKey(segment); !checked)
            return fail(checked.message());
        }
        next.segments.emplace_back(segment);
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
        if (rest.empty()) return fail("a path cannot end with '/'.");
      }
      if (next.segments.size() > BoardPath::MAX_DEPTH) return fail("the path is too deep.");
      for (const Block& existing : rules.blocks_) {
        if (existing.segments == next.segments) {
          return fail("the path already has a block at line " + std::to_string(existing.line) +
                      ".");
        }
      }
      rules.blocks_.push_back(std::move(next));
      block = &rules.blocks_.back();
      continue;
    }

    if (!block) return fail("a setting must follow a path.");
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail("expected \"setting: value\".");
    std::string_view name = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    if (value.empty()) return fail("the setting \"" + std::string(name) + "\" has no value.");

    if (name == "read" || name == "write" || name == "record" || name == "remove") {
      std::optional<Condition>& slot = name == "read"     ? block->read
                                       : name == "write"  ? block->write
                                       : name == "record" ? block->record
                                                          : block->remove;
      if (slot) return fail("\"" + std::string(name) + "\" is given twice.");
      Result<Condition> who = parseWho(value, *block);
      if (!who) return who.error();
      if (who->who == Who::CallerIsMember && name != "remove") {
        return fail("\"caller = member\" can only say who removes a record.");
      }
      slot = *who;
    } else if (name == "value") {
      if (block->value) return fail("\"value\" is given twice.");
      Result<ValueType> type = parseType(value);
      if (!type) return type.error();
      if (type->equalsKey || type->equalsCaller) {
        // Allowed: a value may be bound to the caller or its own key like a member.
      }
      block->value = *type;
    } else if (name.substr(0, 7) == "member ") {
      std::string member(Trim(name.substr(7)));
      if (Status checked = BoardPath::CheckKey(member); !checked) return fail(checked.message());
      for (const Member& existing : block->members) {
        if (existing.name == member) return fail("the member \"" + member + "\" is listed twice.");
      }
      Result<ValueType> type = parseType(value);
      if (!type) return type.error();
      block->members.push_back({member, *type});
    } else if (name == "holds") {
      if (Status checked = BoardPath::CheckKey(value); !checked) return fail(checked.message());
      block->holds.emplace_back(value);
    } else if (name == "index") {
      Result<BoardPath> orderBy = BoardPath::Parse(value);
      if (!orderBy || orderBy->IsRoot()) {
        return fail(orderBy ? "an index needs a child to order by." : orderBy.message());
      }
      DeclaredIndex declared;
      for (const std::string& segment : block->segments) {
        declared.parent.push_back(IsVariable(segment) ? std::nullopt
                                                      : std::optional<std::string>(segment));
      }
      declared.orderBy = *orderBy;
      rules.indexes_.push_back(std::move(declared));
    } else {
      return fail("unknown setting \"" + std::string(name) + "\".");
    }
  }

  for (const Block& b : rules.blocks_) {
    lineNumber = b.line;
    if (b.record && b.members.empty()) return fail("a record needs its members.");
    if (!b.record && (!b.members.empty() || b.remove || !b.holds.empty())) {
      return fail("members, remove and holds belong to a record.");
    }
    if (b.record && (b.value || b.write))
      return fail("a record cannot also be a value or a write grant.");
  }
  return rules;
}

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

bool AccessRules::Allows(const Condition& condition, const std::optional<std::string>& caller,
                         const Bindings& bindings, const TreeValue* record) {
  switch (condition.who) {
    case Who::Nobody:
      return false;
    case Who::Anyone:
      return true;
    case Who::SignedIn:
      return caller.has_value();
    case Who::CallerIsKey:
      if (!caller) return false;
      for (const auto& [name, key] : bindings) {
        if (name == condition.name) return key == *caller;
      }
      return false;
    case Who::CallerIsMember: {
      if (!caller || !record) return false;
      const TreeValue* member = record->Find(condition.name);
      return member && member->kind() == TreeValue::Kind::String && member->AsString() == *caller;
    }
  }
  return false;
}

Status AccessRules::CheckValue(const ValueType& type, const TreeValue& value,
                               const std::optional<std::string>& caller, std::string_view key,
                               std::string_view what) {
  const std::string name(what);
  switch (type.kind) {
    case ValueKind::Text: {
      if (value.kind() != TreeValue::Kind::String) return Error{name + " must be a text", ErrorCode::Denied};
      const std::string& text = value.AsString();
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
  }
  return Error{name + " has an unknown type", ErrorCode::Denied};
}

Status AccessRules::CheckRead(const std::optional<std::string>& caller,
                              const BoardPath& path) const {
  for (size_t depth = 0; depth <= path.depth(); ++depth) {
    for (const Block& block : blocks_) {
      Bindings bindings;
      if (block.read && Match(block, path, depth, &bindings) &&
          Allows(*block.read, caller, bindings, nullptr)) {
        return Ok();
      }
    }
  }
  return Error{"no rule lets this caller read " +
               (path.IsRoot() ? std::string("the root") : path.ToString()), ErrorCode::Denied};
}

Status AccessRules::CheckWrite(const std::optional<std::string>& caller, const BoardPath& path,
                               const TreeValue& newValue,
                               const TreeStore::CurrentReader& current) const {
  // The deepest record at or above the path.
  const Block* record = nullptr;
  size_t recordDepth = 0;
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
  return CheckGrantedWrite(caller, path, newValue);
}

Status AccessRules::CheckRecordWrite(const Block& record, const std::optional<std::string>& caller,
                                     const BoardPath& path, const TreeValue& newValue,
                                     const TreeStore::CurrentReader& current) const {
  Bindings bindings;
  Match(record, path, path.depth(), &bindings);
  Result<TreeValue> existing = current(path);
  if (!existing) return existing.error();

  if (newValue.IsNull()) {
    if (existing->IsNull()) return Ok();  // nothing there to protect
    if (!record.remove || !Allows(*record.remove, caller, bindings, &*existing)) {
      return Error{"only the record's author may remove it", ErrorCode::Denied};
    }
    return Ok();
  }

  if (!Allows(*record.record, caller, bindings, nullptr))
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
      Result<BoardPath> probe = outerPath.Child(outer.members.front().name);
      Result<TreeValue> found = probe ? current(*probe) : Result<TreeValue>(probe.error());
      if (!found) return found.error();
      if (found->IsNull()) return Error{"the record it belongs to does not exist", ErrorCode::Denied};
    }
  }
  if (!newValue.IsObject()) return Error{"a record must be an object", ErrorCode::Denied};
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

Status AccessRules::CheckGrantedWrite(const std::optional<std::string>& caller,
                                      const BoardPath& path, const TreeValue& newValue) const {
  bool granted = false;
  for (size_t depth = 0; depth <= path.depth() && !granted; ++depth) {
    for (const Block& block : blocks_) {
      Bindings bindings;
      if (block.write && Match(block, path, depth, &bindings) &&
          Allows(*block.write, caller, bindings, nullptr)) {
        granted = true;
        break;
      }
    }
  }
  if (!granted) return Error{"no rule lets this caller write " + path.ToString(), ErrorCode::Denied};
  if (newValue.IsNull()) return Ok();

  // Every value written must land on a path with a value block.
  Status verdict = Ok();
  std::function<void(const BoardPath&, const TreeValue&)> visit = [&](const BoardPath& at,
                                                                      const TreeValue& value) {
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
