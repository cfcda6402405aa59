/*
 * Finds a sound file by trying each extension in one folder before moving on to the next folder,
 * and decodes it unless a clip from the same path and modification time is still alive. Load()
 * only builds the folder list from the Runtime's options; LoadFrom() does the search and keeps a
 * weak pointer per path.
 */
#include "platform/audio/ClipLibrary.h"

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"

namespace gh {

std::vector<std::filesystem::path> ClipLibrary::FoldersFor(const std::filesystem::path& root) {
  return {root / "generated" / "audio", root / "assets" / "audio"};
}

Result<ClipHandle> ClipLibrary::Load(std::string_view name) {
  if (!Runtime::Exists()) {
    return Error{"cannot load sound \"" + std::string(name) + "\": no runtime gives a content folder"};
  }
  const RuntimeOptions& options = Runtime::Get().options();
  std::vector<std::filesystem::path> folders = FoldersFor(options.contentRoot);
  // The build's generated folder, when the program was given one, comes first.
  if (!options.generatedRoot.empty()) {
    folders.insert(folders.begin(), options.generatedRoot / "audio");
  }
  return LoadFrom(folders, name);
}

Result<ClipHandle> ClipLibrary::LoadFrom(const std::vector<std::filesystem::path>& folders,
                                         std::string_view name) {
  if (!IsValidAssetName(name)) {
    return Error{"not a valid sound name: \"" + std::string(name) +
                 "\" (letters, digits, '_' and '-' only)"};
  }
  std::string searched;
  for (const auto& folder : folders) {
    for (const char* ext : EXTENSIONS) {
      const std::filesystem::path path = folder / (std::string(name) + ext);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      const auto modified = std::filesystem::last_write_time(path, ec);
      const std::string key = path.string();
      // The time must match as well as the path, and lock() gives null once the last holder is
      // gone; in both cases the file is decoded again and its entry replaced.
      if (auto it = loaded_.find(key); it != loaded_.end() && it->second.modified == modified) {
        if (ClipHandle kept = it->second.clip.lock()) return kept;
      }
      auto clip = AudioDecoder::DecodeClip(path, std::string(name), Mixer::SAMPLE_RATE);
      // A file that is there but cannot be decoded ends the search, so a broken NAME.wav is
      // reported even when a NAME.ogg lies beside it.
      if (!clip.ok()) return Error{"cannot load sound \"" + std::string(name) + "\": " + clip.message()};
      loaded_[key] = Entry{modified, *clip};
      return *clip;
    }
    if (!searched.empty()) searched += ", ";
    searched += folder.string();
  }
  return Error{"no sound \"" + std::string(name) + "\" (.wav, .ogg, .flac or .mp3) in " + searched};
}

}  // namespace gh
