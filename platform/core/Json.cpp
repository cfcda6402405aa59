/*
 * Parses and prints Json by way of Boost.JSON. Parse runs the library's stream parser and copies
 * its tree with FromLibrary; Dump copies the other way with ToLibrary and serializes the result.
 * Both copies recurse through arrays and objects. Find and Set work on the member vector directly,
 * by linear search.
 */
#include "platform/core/Json.h"

#include "platform/core/Utf8.h"

#include <boost/json.hpp>

namespace gh {
namespace {

Json FromLibrary(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return Json();
    case boost::json::kind::bool_:
      return Json(v.get_bool());
    // All three number kinds of the library end up as a double, so integers beyond 2^53 may be
    // rounded: 9007199254740993 becomes 9007199254740992.
    case boost::json::kind::int64:
      return Json(v.get_int64());
    case boost::json::kind::uint64:
      return Json(v.get_uint64());
    case boost::json::kind::double_:
      return Json(v.get_double());
    case boost::json::kind::string:
      return Json(std::string_view(v.get_string()));
    case boost::json::kind::array: {
      Json::Array items;
      items.reserve(v.get_array().size());
      for (const auto& item : v.get_array()) items.push_back(FromLibrary(item));
      return Json(std::move(items));
    }
    case boost::json::kind::object: {
      Json::Object members;
      members.reserve(v.get_object().size());
      for (const auto& m : v.get_object()) {
        members.emplace_back(std::string(m.key()), FromLibrary(m.value()));
      }
      return Json(std::move(members));
    }
  }
  return Json();
}

boost::json::value ToLibrary(const Json& v) {
  switch (v.type()) {
    case Json::Type::Null:
      return nullptr;
    case Json::Type::Bool:
      return v.asBool();
    case Json::Type::Number: {
      double n = v.asNumber();
      if (n == static_cast<double>(static_cast<int64_t>(n)) && n > -9.007199254740992e15 &&
          n < 9.007199254740992e15) {
        // The library prints doubles in exponent form, 12 as 1.2E1, so whole numbers are handed
        // over as integers and come out as 12, while 2.5 stays a double.
        return static_cast<int64_t>(n);
      }
      return n;
    }
    case Json::Type::String:
      if (!IsValidUtf8(v.asString()))
        return boost::json::string(WithInvalidUtf8Replaced(v.asString()));
      return boost::json::string(v.asString());
    case Json::Type::Array: {
      boost::json::array a;
      a.reserve(v.items().size());
      for (const auto& item : v.items()) a.push_back(ToLibrary(item));
      return a;
    }
    case Json::Type::Object: {
      boost::json::object o;
      // Assigning through the key means that a repeated key keeps its first position and takes the
      // last value. Two different ill-formed keys can also become equal once their bad sequences
      // are replaced.
      for (const auto& [key, value] : v.members())
        o[IsValidUtf8(key) ? key : WithInvalidUtf8Replaced(key)] = ToLibrary(value);
      return o;
    }
  }
  return nullptr;
}

}  // namespace

const Json* Json::Find(std::string_view key) const {
  if (!isObject()) return nullptr;
  for (const auto& [k, v] : members()) {
    if (k == key) return &v;
  }
  return nullptr;
}

Json& Json::Set(std::string_view key, Json value) {
  for (auto& [k, v] : members()) {
    // An existing member is replaced where it stands, so its position in the printed text does not
    // change.
    if (k == key) return v = std::move(value);
  }
  members().emplace_back(std::string(key), std::move(value));
  // The reference points into the member vector, so adding another member may invalidate it.
  return members().back().second;
}

Result<Json> Json::Parse(std::string_view text) {
  boost::system::error_code ec;
  boost::json::parse_options options;
  // Beyond standard JSON, comments and a comma after the last item are accepted, as in [1, 2,].
  options.allow_comments = true;
  options.allow_trailing_commas = true;
  boost::json::stream_parser parser({}, options);
  size_t used = parser.write_some(text.data(), text.size(), ec);
  // Input that stops early, such as {"a":1 without its brace, is no error for write_some; finish
  // reports it.
  if (!ec) parser.finish(ec);
  if (ec) {
    size_t line = 1;
    for (size_t i = 0; i < used && i < text.size(); ++i) line += text[i] == '\n';
    return Error{"invalid JSON at line " + std::to_string(line) + ": " + ec.message()};
  }
  return FromLibrary(parser.release());
}

std::string Json::Dump() const { return boost::json::serialize(ToLibrary(*this)); }

const char* Json::TypeName(Type type) {
  switch (type) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return "a boolean";
    case Type::Number:
      return "a number";
    case Type::String:
      return "a string";
    case Type::Array:
      return "a list";
    case Type::Object:
      return "an object";
  }
  return "a value";
}

}  // namespace gh
