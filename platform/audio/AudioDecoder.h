// AudioDecoder: reads a sound file (WAV, Ogg Vorbis, FLAC, MP3 and the other formats the FFmpeg
// libraries know) into float samples at a chosen rate.
//
// Stateless; any thread may call it, several at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Result.h"

namespace gh {

class AudioDecoder {
 public:
  // Decodes the first audio stream of `path`, resampled to `sampleRate`, as planar channels:
  // mono stays mono, anything wider becomes stereo (or mono when `mono` is set).
  // Fails, naming the file, when it cannot be opened, holds no audio, cannot be decoded or holds
  // no samples.
  static Result<std::vector<std::vector<float>>> DecodeFile(const std::filesystem::path& path,
                                                           int sampleRate, bool mono = false);

  // DecodeFile() into a clip called `name`.
  static Result<ClipHandle> DecodeClip(const std::filesystem::path& path, std::string name,
                                       int sampleRate);
};

}  // namespace gh
