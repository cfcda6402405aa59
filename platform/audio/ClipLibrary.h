// ClipLibrary: sound clips loaded by asset name.
//
// A name is letters, digits, '_' and '-' only (so it can never reach outside the sound folders)
// and is looked up as NAME.wav, NAME.ogg, NAME.flac, then NAME.mp3 in
// the running Runtime's generated folder (RuntimeOptions::generatedRoot/audio, when set), then
// <contentRoot>/generated/audio and then <contentRoot>/assets/audio. Clips are decoded at load and
// resampled to the mixer's rate. The library does not keep a clip alive: while anyone holds it
// (a player, a scene's field), loading the same file again returns the same clip; once the last
// holder lets it go (its scene was left) its memory is freed, and a later load decodes the file
// again, as it does for a file changed since.
// Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Result.h"

namespace gh {

class ClipLibrary {
 public:
  // The clip called `name` from the running Runtime's content. Fails with a clear reason for an
  // invalid name, no Runtime, no such file (naming the folders searched) or a file that cannot
  // be decoded (naming the file).
  Result<ClipHandle> Load(std::string_view name);
  // The same, searching `folders` in order.
  Result<ClipHandle> LoadFrom(const std::vector<std::filesystem::path>& folders,
                              std::string_view name);

  static std::vector<std::filesystem::path> FoldersFor(const std::filesystem::path& contentRoot);
  static constexpr const char* EXTENSIONS[] = {".wav", ".ogg", ".flac", ".mp3"};

 private:
  struct Entry {
    std::filesystem::file_time_type modified;
    std::weak_ptr<const AudioClip> clip;
  };
  std::map<std::string, Entry, std::less<>> loaded_;  // by file path
};

}  // namespace gh
