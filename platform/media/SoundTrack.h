// SoundTrack: the sound of a video, decoded whole into a clip that the mixer plays alongside
// the pictures (mono stays mono, anything wider becomes stereo, at the mixer's rate).
// Internal to platform/media. Any thread; stateless.
#pragma once

#include <atomic>
#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/core/Result.h"
#include "platform/media/MediaLocation.h"

namespace gh {

class SoundTrack {
 public:
  // The clip, or a null handle when the video has no sound stream. Fails, naming `label`, when
  // there is one that cannot be decoded; `abort` breaks off a slow read (see MediaInput).
  static Result<ClipHandle> Decode(const MediaLocation& location, const std::atomic<bool>& abort,
                                   const std::string& label);
};

}  // namespace gh
