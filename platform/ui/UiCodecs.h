// Scene-file codecs for the UI toolkit's value types:
//   Vec2    [x, y]
//   Color   "#RRGGBB", "#RRGGBBAA" or [r, g, b, a] (0..1; a may be left out), or "@role":
//           that colour role of the active Theme
//   Sprite  "PictureName" (a safe asset name) or "" for none
//   enums   their names, as listed by EnumNames<E>
#pragma once

#include <array>
#include <string_view>
#include <type_traits>

#include "platform/core/Schema.h"
#include "platform/ui/Color.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Vec2.h"

namespace gh {

// Specialize with `static constexpr const char* kTypeName` and `static constexpr std::array
// names` (indexed by the enum's values, which must run from 0) to give an enum a codec.
template <class E>
struct EnumNames;

template <>
struct FieldCodec<Vec2> {
  static constexpr const char* kTypeName = "pair of numbers [x, y]";
  static Status Decode(const Json& v, Vec2& out, ResolveContext&);
  static Json Encode(Vec2 v);
};

template <>
struct FieldCodec<Color> {
  static constexpr const char* kTypeName = "colour (\"#RRGGBB\", \"#RRGGBBAA\", [r, g, b, a] or \"@role\")";
  static Status Decode(const Json& v, Color& out, ResolveContext&);
  static Json Encode(const Color& v);
};

template <>
struct FieldCodec<Sprite> {
  static constexpr const char* kTypeName = "picture name";
  static Status Decode(const Json& v, Sprite& out, ResolveContext&);
  static Json Encode(const Sprite& v) { return Json(v.name()); }
};

template <class E>
  requires(std::is_enum_v<E> && requires { EnumNames<E>::names; })
struct FieldCodec<E, void> {
  static constexpr const char* kTypeName = EnumNames<E>::kTypeName;
  static Status Decode(const Json& v, E& out, ResolveContext&) {
    if (v.isString()) {
      for (size_t i = 0; i < EnumNames<E>::names.size(); ++i) {
        if (EnumNames<E>::names[i] == v.asString()) {
          out = static_cast<E>(i);
          return Ok();
        }
      }
    }
    std::string choices;
    for (auto n : EnumNames<E>::names) choices += (choices.empty() ? "" : ", ") + std::string(n);
    return Error{std::string("expected one of ") + choices + ", got " + v.Dump()};
  }
  static Json Encode(E v) { return Json(EnumNames<E>::names[static_cast<size_t>(v)]); }
};

}  // namespace gh
