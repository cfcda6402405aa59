/*
 * Reads a JSON string as a sound clip by loading it from the running Runtime's AudioService, and
 * writes a clip back as its name, with null for no clip.
 */
#include "platform/audio/ClipField.h"

#include "platform/audio/AudioService.h"
#include "platform/core/Runtime.h"

namespace gh {

Status FieldCodec<ClipHandle>::Decode(const Json& v, ClipHandle& out, ResolveContext&) {
  if (v.isNull()) {
    out = nullptr;
    return Ok();
  }
  if (!v.isString()) return codec_detail::Mismatch(kTypeName, v);
  auto clip = Runtime::Get().services().Get<AudioService>().clips().Load(v.asString());
  if (!clip.ok()) return clip.error();
  out = *clip;
  return Ok();
}

Json FieldCodec<ClipHandle>::Encode(const ClipHandle& v) {
  return v ? Json(v->name()) : Json();
}

}  // namespace gh
