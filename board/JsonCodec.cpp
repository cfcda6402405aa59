#include "board/JsonCodec.h"

#include <boost/json.hpp>
#include <cmath>
#include <limits>

#include "platform/board/BoardPath.h"

namespace gh {
namespace {

Result<TreeValue> Convert(const boost::json::value& json, size_t depthLeft) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return TreeValue();
    case boost::json::kind::bool_:
      return TreeValue::Bool(json.get_bool());
    case boost::json::kind::int64:
      return TreeValue::Integer(json.get_int64());
    case boost::json::kind::uint64: {
      uint64_t value = json.get_uint64();
      if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return TreeValue::Integer(static_cast<int64_t>(value));
      }
      return TreeValue::Real(static_cast<double>(value));
    }
    case boost::json::kind::double_: {
      double value = json.get_double();
      if (!std::isfinite(value)) return Error{"Numbers must be finite."};
      return TreeValue::Real(value);
    }
    case boost::json::kind::string: {
      const boost::json::string& text = json.get_string();
      return TreeValue::String(std::string(text.data(), text.size()));
    }
    case boost::json::kind::array:
      return Error{"Lists are not stored on the board; use an object with keys instead."};
    case boost::json::kind::object: {
      if (depthLeft == 0)
        return Error{"The value is nested too deeply; paths have at most 31 keys."};
      TreeValue object;
      for (const auto& member : json.get_object()) {
        std::string_view key(member.key().data(), member.key().size());
        if (Status checked = BoardPath::CheckKey(key); !checked) return checked.error();
        Result<TreeValue> child = Convert(member.value(), depthLeft - 1);
        if (!child) return child.error();
        object.Add(std::string(key), std::move(child).value());  // drops nulls
      }
      return object;  // null when nothing was added
    }
  }
  return TreeValue();
}

}  // namespace

Result<TreeValue> JsonCodec::Parse(std::string_view text, size_t maxDepth) {
  boost::json::error_code ec;
  boost::json::parse_options options;
  options.max_depth = 64;
  boost::json::value json = boost::json::parse(text, ec, {}, options);
  if (ec) return Error{"The value is not valid JSON (" + ec.message() + ")."};
  Result<TreeValue> value = Convert(json, maxDepth);
  if (!value) return value.error();
  value->SortByKey();
  return value;
}

}  // namespace gh
