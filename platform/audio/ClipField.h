// ClipField: how a sound clip is written in scene files and driver commands: the clip's asset
// name as text ("FM1"), loaded through the AudioService's ClipLibrary, or null for none.
// Include this wherever a component or record has a ClipHandle field.
#pragma once

#include "platform/audio/AudioClip.h"
#include "platform/core/Schema.h"

namespace gh {

template <>
struct FieldCodec<ClipHandle> {
  static constexpr const char* kTypeName = "sound clip name";
  // Fails with the loader's reason (bad name, no such sound, undecodable file).
  static Status Decode(const Json& v, ClipHandle& out, ResolveContext& ctx);
  static Json Encode(const ClipHandle& v);
};

}  // namespace gh
