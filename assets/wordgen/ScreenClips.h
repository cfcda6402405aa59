// ScreenClips: the word generator's screen videos and its sound, made at build time.
//   Base  the lit screen while the device is on: a dim green glow with drifting scan lines
//         (4 s, made to loop);
//   On    the screen waking: a bright line that opens to the full glow (1 s);
//   Off   the screen going out: the glow collapses to a line and a dot (1 s).
// Pictures are drawn in RGBA and encoded as MPEG-4 in .mp4 files.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/core/Result.h"

namespace gh::wordgen_assets {

enum class ScreenClip { Base, On, Off };

Status WriteScreenClip(const std::filesystem::path& path, ScreenClip clip);

// A low electrical hum with a faint shimmer, 4 s at 48 kHz mono, looping without a seam.
std::vector<float> DeviceHum();

}  // namespace gh::wordgen_assets
