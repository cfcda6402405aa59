// The intro clip: three seconds of a ghost rising out of the dark under the app's name, drawn
// frame by frame and encoded as MPEG-4 part 2 in an MP4 file. The same file on every build.
#pragma once

#include <filesystem>
#include <string>

namespace gh::shell_assets {

// Writes the clip to `path`. Returns "" on success, otherwise what went wrong.
std::string WriteIntroVideo(const std::filesystem::path& path,
                            const std::filesystem::path& titleFont);

}  // namespace gh::shell_assets
