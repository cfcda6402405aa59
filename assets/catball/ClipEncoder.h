// ClipEncoder: writes pictures drawn in memory (RGBA) into an MP4 file as MPEG-4 part 2, the
// codec every FFmpeg build can both encode and decode. Bit-exact, so a build writes the same
// bytes every time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gh::catball_assets {

// Writes `frames` pictures of width x height at `fps`; draw(rgba, i) fills picture i (RGBA,
// rows top to bottom). Returns "" on success, otherwise what went wrong.
std::string WriteClip(const std::filesystem::path& path, int width, int height, int fps,
                      int frames, const std::function<void(std::vector<uint8_t>&, int)>& draw);

}  // namespace gh::catball_assets
