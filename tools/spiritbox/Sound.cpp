/*
 * Converts a Sound from and to a JSON object. Decode stops at the first bad member and returns its
 * error; Encode also writes the computed fractionalLength.
 */
#include "tools/spiritbox/Sound.h"

#include "platform/audio/ClipField.h"

namespace gh {

namespace {

// Puts the member's name in front of the codec's message, so a bad volume is reported as member
// "volume" followed by the reason.
template <class T>
Status DecodeMember(const Json& value, const std::string& key, T& out, ResolveContext& ctx) {
  Status s = FieldCodec<T>::Decode(value, out, ctx);
  if (!s.ok()) return Error{"member \"" + key + "\": " + s.message()};
  return s;
}

}  // namespace

Status FieldCodec<Sound>::Decode(const Json& v, Sound& out, ResolveContext& ctx) {
  if (!v.isObject()) return codec_detail::Mismatch(kTypeName, v);
  // Filling a local leaves `out` untouched if a later member fails. Members left out take the
  // defaults of a new Sound, not the values `out` held before.
  Sound decoded;
  for (const auto& [key, value] : v.members()) {
    Status s = Ok();
    if (key == "clip") {
      s = DecodeMember(value, key, decoded.clip, ctx);
    } else if (key == "name") {
      s = DecodeMember(value, key, decoded.name, ctx);
    } else if (key == "volume") {
      s = DecodeMember(value, key, decoded.volume, ctx);
    } else if (key == "pitch") {
      s = DecodeMember(value, key, decoded.pitch, ctx);
    } else if (key == "loop") {
      s = DecodeMember(value, key, decoded.loop, ctx);
    } else {
      s = Error{"unknown member \"" + key + "\" (a sound has clip, name, volume, pitch, loop)"};
    }
    if (!s.ok()) return s;
  }
  out = std::move(decoded);
  return Ok();
}

Json FieldCodec<Sound>::Encode(const Sound& v) {
  Json o = Json::MakeObject();
  o.Set("clip", FieldCodec<ClipHandle>::Encode(v.clip));
  o.Set("name", Json(v.name));
  o.Set("volume", Json(v.volume));
  o.Set("pitch", Json(v.pitch));
  o.Set("loop", Json(v.loop));
  o.Set("fractionalLength", Json(v.fractionalLength));
  return o;
}

}  // namespace gh
