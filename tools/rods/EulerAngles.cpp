/*
 * Converts rotation angles to and from a JSON array of exactly three numbers, narrowing to float
 * on reading and widening to double on writing.
 */
#include "tools/rods/EulerAngles.h"

namespace gh {

Status FieldCodec<EulerAngles>::Decode(const Json& v, EulerAngles& out, ResolveContext&) {
  if (!v.isArray() || v.items().size() != 3) return codec_detail::Mismatch(kTypeName, v);
  for (const Json& item : v.items()) {
    if (!item.isNumber()) return codec_detail::Mismatch(kTypeName, v);
  }
  // Assigned only after all three items pass, so a rejected value leaves out untouched.
  out = {static_cast<float>(v.items()[0].asNumber()), static_cast<float>(v.items()[1].asNumber()),
         static_cast<float>(v.items()[2].asNumber())};
  return Ok();
}

Json FieldCodec<EulerAngles>::Encode(const EulerAngles& v) {
  return Json(Json::Array{Json(static_cast<double>(v.x)), Json(static_cast<double>(v.y)),
                          Json(static_cast<double>(v.z))});
}

}  // namespace gh
