/*
 * Translates 2D vectors, colours and sprites between scene JSON and their C++ types. Each decoder
 * writes `out` only after the value has been accepted, so a failed decode leaves the field as it
 * was. Colours written as "@role" depend on the theme active at the moment of decoding, and
 * decoding one may itself trigger the load of the default theme.
 */
#include "platform/ui/UiCodecs.h"

#include <cstdio>

#include "platform/ui/Theme.h"

namespace gh {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Status FieldCodec<Vec2>::Decode(const Json& v, Vec2& out, ResolveContext&) {
  if (!v.isArray() || v.items().size() != 2 || !v.items()[0].isNumber() ||
      !v.items()[1].isNumber()) {
    return codec_detail::Mismatch(kTypeName, v);
  }
  out = {static_cast<float>(v.items()[0].asNumber()), static_cast<float>(v.items()[1].asNumber())};
  return Ok();
}

Json FieldCodec<Vec2>::Encode(Vec2 v) {
  Json::Array a{Json(v.x), Json(v.y)};
  return Json(std::move(a));
}

Status FieldCodec<Color>::Decode(const Json& v, Color& out, ResolveContext&) {
  if (v.isString()) {
    const std::string& s = v.asString();
    if (s.starts_with("@")) {
      const Theme& theme = Theme::Active();
      const Color* role = theme.Find(std::string_view(s).substr(1));
      if (!role) return Error{"no colour role \"" + s.substr(1) + "\" in the theme \"" + theme.name() + "\""};
      out = *role;
      return Ok();
    }
    // Seven characters are "#RRGGBB" and nine add alpha, which otherwise stays 1. "#FF8000" gives
    // 1, 128 / 255 (about 0.502) and 0.
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      float channels[4] = {1, 1, 1, 1};
      for (size_t i = 1, c = 0; i < s.size(); i += 2, ++c) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return codec_detail::Mismatch(kTypeName, v);
        channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      out = {channels[0], channels[1], channels[2], channels[3]};
      return Ok();
    }
    return codec_detail::Mismatch(kTypeName, v);
  }
  // Three or four numbers, with alpha again 1 when absent; values outside 0 to 1 are refused, not
  // clamped.
  if (v.isArray() && (v.items().size() == 3 || v.items().size() == 4)) {
    float channels[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < v.items().size(); ++i) {
      const Json& c = v.items()[i];
      if (!c.isNumber() || c.asNumber() < 0 || c.asNumber() > 1) {
        return Error{"colour channels are numbers from 0 to 1, got " + v.Dump()};
      }
      channels[i] = static_cast<float>(c.asNumber());
    }
    out = {channels[0], channels[1], channels[2], channels[3]};
    return Ok();
  }
  return codec_detail::Mismatch(kTypeName, v);
}

Json FieldCodec<Color>::Encode(const Color& c) {
  // Room for '#', eight hex digits and the terminating zero. Alpha is always written, so a colour
  // read from seven characters is written back as nine.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", Color::Byte(c.r), Color::Byte(c.g),
                Color::Byte(c.b), Color::Byte(c.a));
  return Json(buf);
}

Status FieldCodec<Sprite>::Decode(const Json& v, Sprite& out, ResolveContext&) {
  // Null is a valid value here and resets the field to a default Sprite.
  if (v.isNull()) {
    out = Sprite();
    return Ok();
  }
  if (!v.isString()) return codec_detail::Mismatch(kTypeName, v);
  auto sprite = Sprite::Named(v.asString());
  if (!sprite.ok()) return sprite.error();
  out = *sprite;
  return Ok();
}

}  // namespace gh
