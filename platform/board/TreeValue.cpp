/*
 * Builds, searches, compares and prints tree values. Each factory starts from a null value and
 * sets the kind together with the field that kind uses, and the accessors and printing code choose
 * the field by kind, so the two must change together. ToJson, AppendJson and the default branch of
 * ToText share the recursive AppendJsonOf, which writes a whole tree into one string. Children sit
 * in a plain vector, so printing and comparison follow their stored order.
 */
#include "platform/board/TreeValue.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

#include "platform/core/RecordWriter.h"

namespace gh {
namespace {

void AppendNumber(std::string& out, double value) {
  // JSON has no spelling for NaN or infinity, while to_chars would write words such as "nan" or
  // "inf".
  if (!std::isfinite(value)) {
    out += "null";  // never stored: the store refuses non-finite numbers
    return;
  }
  // With no precision given, to_chars writes the shortest text that reads back as the same double,
  // at most 24 characters, so 32 are enough.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  assert(ec == std::errc());
  out.append(buffer, end);
}

void AppendJsonOf(std::string& out, const TreeValue& value) {
  switch (value.kind()) {
    case TreeValue::Kind::Null:
      out += "null";
      break;
    case TreeValue::Kind::Bool:
      out += value.AsBool() ? "true" : "false";
      break;
    case TreeValue::Kind::Integer: {
      // The longest 64-bit value, -9223372036854775808, takes 20 characters; to_chars adds no
      // terminator, so the append uses end.
      char buffer[24];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.AsInteger());
      assert(ec == std::errc());
      out.append(buffer, end);
      break;
    }
    case TreeValue::Kind::Real:
      AppendNumber(out, value.AsNumber());
      break;
    case TreeValue::Kind::String:
      RecordWriter::AppendQuoted(out, value.AsString());
      break;
    case TreeValue::Kind::Object: {
      out += '{';
      bool first = true;
      for (const TreeMember& member : value.members()) {
        if (!first) out += ',';
        first = false;
        RecordWriter::AppendQuoted(out, member.key);
        out += ':';
        AppendJsonOf(out, member.value);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

TreeValue TreeValue::Bool(bool value) {
  TreeValue v;
  v.kind_ = Kind::Bool;
  v.bool_ = value;
  return v;
}

TreeValue TreeValue::Integer(int64_t value) {
  TreeValue v;
  v.kind_ = Kind::Integer;
  v.integer_ = value;
  return v;
}

TreeValue TreeValue::Real(double value) {
  TreeValue v;
  v.kind_ = Kind::Real;
  v.real_ = value;
  return v;
}

TreeValue TreeValue::String(std::string value) {
  TreeValue v;
  v.kind_ = Kind::String;
  v.string_ = std::move(value);
  return v;
}

TreeValue TreeValue::Object() {
  TreeValue v;
  v.kind_ = Kind::Object;
  return v;
}

bool TreeValue::AsBool() const {
  assert(kind_ == Kind::Bool);
  return bool_;
}

int64_t TreeValue::AsInteger() const {
  assert(kind_ == Kind::Integer);
  return integer_;
}

double TreeValue::AsNumber() const {
  assert(IsNumber());
  // A double holds whole numbers exactly only up to 2^53, so the integer 9007199254740993 comes
  // back as 9007199254740992; use AsInteger where every digit counts.
  return kind_ == Kind::Integer ? static_cast<double>(integer_) : real_;
}

const std::string& TreeValue::AsString() const {
  assert(kind_ == Kind::String);
  return string_;
}

const TreeValue* TreeValue::Find(std::string_view key) const {
  for (const TreeMember& member : members_) {
    // The pointer leads into members_, so a later Add or SortByKey on this object can invalidate
    // it or leave it at another child.
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

void TreeValue::Add(std::string key, TreeValue value) {
  // This comes before the conversion below, so adding a null to a string or number leaves that
  // value as it was.
  if (value.IsNull()) return;
  // The conversion discards the old scalar: Add("a", 1) on the text "x" gives {"a":1}.
  if (kind_ != Kind::Object) *this = Object();
  // Keys are not checked for duplicates; with two equal keys Find returns the first, and the JSON
  // text contains both.
  members_.push_back(TreeMember{std::move(key), std::move(value)});
}

void TreeValue::SortByKey() {
  std::sort(members_.begin(), members_.end(),
            [](const TreeMember& a, const TreeMember& b) { return a.key < b.key; });
  // Recursion ends at scalars, whose member list is empty.
  for (TreeMember& member : members_) member.value.SortByKey();
}

std::string TreeValue::ToJson() const {
  std::string out;
  AppendJsonOf(out, *this);
  return out;
}

void TreeValue::AppendJson(std::string& out) const {
  AppendJsonOf(out, *this);
}

std::string TreeValue::ToText() const {
  switch (kind_) {
    case Kind::Null:
      return "";
    case Kind::String:
      return string_;
    default:
      return ToJson();
  }
}

bool operator==(const TreeValue& a, const TreeValue& b) {
  // Kinds are compared before contents, so Integer(1) and Real(1.0) differ although both print as
  // 1.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TreeValue::Kind::Null:
      return true;
    case TreeValue::Kind::Bool:
      return a.bool_ == b.bool_;
    case TreeValue::Kind::Integer:
      return a.integer_ == b.integer_;
    case TreeValue::Kind::Real:
      return a.real_ == b.real_;
    case TreeValue::Kind::String:
      return a.string_ == b.string_;
    case TreeValue::Kind::Object:
      // Order counts here: {"a":1,"b":2} differs from {"b":2,"a":1} until both are sorted by key.
      return a.members_ == b.members_;
  }
  return false;
}

}  // namespace gh
