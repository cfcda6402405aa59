// EulerAngles: three rotation angles in degrees about x, y and z. Written in scene files and
// driver answers as [x, y, z].
#pragma once

#include "platform/core/Schema.h"

namespace gh {

struct EulerAngles {
  float x = 0;
  float y = 0;
  float z = 0;

  friend bool operator==(const EulerAngles&, const EulerAngles&) = default;
};

template <>
struct FieldCodec<EulerAngles> {
  static constexpr const char* kTypeName = "three numbers [x, y, z]";
  static Status Decode(const Json& v, EulerAngles& out, ResolveContext&);
  static Json Encode(const EulerAngles& v);
};

}  // namespace gh
