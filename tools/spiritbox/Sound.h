// Sound: one prerecorded track of the spirit box, as the scene describes it.
//
// Written in scene files as an object:
//   {"clip": "FM1", "name": "FM1", "volume": 1, "pitch": 1, "loop": true}
// `clip` is a sound name (see ClipField); every member may be left out and keeps its default;
// unknown members are refused. `source` and `fractionalLength` are not configured: the sweep
// engine fills them in when it is created (see SoundManager).
#pragma once

#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"

namespace gh {

struct Sound {
  ClipHandle clip;
  std::string name;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool loop = false;
  // The track's player, made on the sweep engine's object.
  Ref<AudioPlayer> source;
  // The clip's length / 50, seconds: the size of one sweep jump on this track.
  float fractionalLength = 0.0f;
};

template <>
struct FieldCodec<Sound> {
  static constexpr const char* kTypeName = "sound (an object with clip, name, volume, pitch, loop)";
  // Fails naming the member that is unknown or of the wrong type, or the clip's loading error.
  static Status Decode(const Json& v, Sound& out, ResolveContext& ctx);
  static Json Encode(const Sound& v);
};

}  // namespace gh
