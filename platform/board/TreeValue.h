// TreeValue: one value of the board's tree, held in memory: null (nothing there), a boolean, a
// number (whole or not), a text, or an object of named children. Arrays are not part of the tree.
//
// An object keeps its children in the order they were added: the store hands them over sorted
// by key, a query result in query order. Null children are never part of an object.
// TreeValue is plain data: copy it, move it, read it from any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gh {

struct TreeMember;

class TreeValue {
 public:
  enum class Kind { Null, Bool, Integer, Real, String, Object };

  TreeValue() = default;  // null
  static TreeValue Bool(bool value);
  static TreeValue Integer(int64_t value);
  static TreeValue Real(double value);
  static TreeValue String(std::string value);
  static TreeValue Object();  // an object without children (until some are added)

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool IsNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Real; }
  bool IsScalar() const { return !IsNull() && !IsObject(); }

  // Each accessor asserts the matching kind (AsNumber: either number kind).
  bool AsBool() const;
  int64_t AsInteger() const;
  double AsNumber() const;
  const std::string& AsString() const;

  // Children of an object (empty for other kinds).
  const std::vector<TreeMember>& members() const { return members_; }
  std::vector<TreeMember>& members() { return members_; }
  // The child named key, or nullptr. Linear in the number of children.
  const TreeValue* Find(std::string_view key) const;
  // Adds a child at the end (turning a non-object into an object). A null value is not added.
  void Add(std::string key, TreeValue value);
  // Sorts the children of this object and of every object below it by key (byte order).
  void SortByKey();

  // Compact JSON text of the value: "null", "true", "12", "\"text\"", {"a":1}.
  std::string ToJson() const;
  // The same text, appended to out (no temporary string).
  void AppendJson(std::string& out) const;
  // The value as text: a string as itself, a number in decimal ("0", "1700000000", "2.5"),
  // a boolean as "true"/"false", an object as its JSON text, null as empty text.
  std::string ToText() const;

  friend bool operator==(const TreeValue& a, const TreeValue& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string string_;
  std::vector<TreeMember> members_;
};

struct TreeMember {
  std::string key;
  TreeValue value;
  friend bool operator==(const TreeMember&, const TreeMember&) = default;
};

}  // namespace gh
