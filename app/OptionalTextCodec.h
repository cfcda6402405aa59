// Field codec for a text that may be absent: a JSON string, or null for none.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Schema.h"

namespace gh {

template <>
struct FieldCodec<std::optional<std::string>> {
  static constexpr const char* kTypeName = "text or null";
  static Status Decode(const Json& v, std::optional<std::string>& out, ResolveContext&) {
    if (v.isNull()) {
      out.reset();
      return Ok();
    }
    if (!v.isString()) return codec_detail::Mismatch(kTypeName, v);
    out = v.asString();
    return Ok();
  }
  static Json Encode(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }
};

}  // namespace gh
