// Json: a JSON value (null, boolean, number, string, array, object with members in insertion
// order). Used by scene files, the settings file and the automation driver. Parsing and printing
// live in one translation unit so that the JSON library stays out of every other one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Json>;
  using Member = std::pair<std::string, Json>;
  using Object = std::vector<Member>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : value_(b) {}
  Json(int n) : value_(static_cast<double>(n)) {}
  Json(int64_t n) : value_(static_cast<double>(n)) {}
  Json(uint64_t n) : value_(static_cast<double>(n)) {}
  Json(float n) : value_(static_cast<double>(n)) {}
  Json(double n) : value_(n) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(std::string_view s) : value_(std::string(s)) {}
  Json(Array a) : value_(std::move(a)) {}
  Json(Object o) : value_(std::move(o)) {}
  static Json MakeArray() { return Json(Array{}); }
  static Json MakeObject() { return Json(Object{}); }

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isNumber() const { return type() == Type::Number; }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }

  // Typed access; each asserts the type.
  bool asBool() const { return std::get<bool>(value_); }
  double asNumber() const { return std::get<double>(value_); }
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Array& items() const { return std::get<Array>(value_); }
  Array& items() { return std::get<Array>(value_); }
  const Object& members() const { return std::get<Object>(value_); }
  Object& members() { return std::get<Object>(value_); }

  // Object member by key, or nullptr (also when this is not an object).
  const Json* Find(std::string_view key) const;
  // Sets (or adds) an object member; asserts this is an object.
  Json& Set(std::string_view key, Json value);
  // Appends to an array; asserts this is an array.
  void Append(Json value) { items().push_back(std::move(value)); }

  // Parses one JSON document; the error says where and what is wrong.
  static Result<Json> Parse(std::string_view text);
  // Compact text. Whole numbers print without a fraction. Always UTF-8: an ill-formed sequence in
  // a string or key (text copied from outside) is written as U+FFFD.
  std::string Dump() const;

  // A readable name of a type, for error messages ("a string", "an object").
  static const char* TypeName(Type type);

  friend bool operator==(const Json&, const Json&) = default;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

}  // namespace gh
