// ClipEncoder: writes pictures drawn in memory (RGBA) into an MP4 file as MPEG-4 part 2, the
// codec every FFmpeg build can both encode and decode. Bit-exact, so a build writes the same
// bytes every time. Shared by the asset generators.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gh::asset_tools {

struct ClipShape {
  int width = 0;
  int height = 0;
  int fps = 15;
  int frames = 0;
  int64_t bitRate = 600'000;
};

// Writes `shape.frames` pictures; draw(rgba, i) fills picture i (RGBA, rows top to bottom).
// Returns "" on success, otherwise what went wrong.
std::string WriteClip(const std::filesystem::path& path, const ClipShape& shape,
                      const std::function<void(std::vector<uint8_t>&, int)>& draw);

}  // namespace gh::asset_tools
