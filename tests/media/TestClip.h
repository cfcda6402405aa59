// TestClip: short video files made by the tests and benchmarks themselves, with FFmpeg's
// encoders (no command-line tools needed).
//
// Picture i of a clip is one flat grey, Shade(i), so a test can tell from any pixel which
// picture is shown; with `detail` the pictures carry a moving gradient instead (realistic work
// for a decoder), and the shade is only their average. The sound, when asked for, is a 440 Hz
// tone for the whole clip.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/Result.h"

namespace gh::test {

struct ClipSpec {
  int width = 64;
  int height = 48;
  int fps = 10;
  int frames = 10;
  std::string videoCodec = "mpeg4";  // "mpeg4", "mjpeg", "libx264"
  std::string soundCodec;            // "" (none), "pcm_s16le", "aac"
  bool detail = false;
};

// Grey level of picture i (distinct for i in 0..19, and far apart for neighbours).
int Shade(int i);

// Writes the clip; the container follows the file's extension (.avi, .mkv, .mp4).
Status WriteClip(const std::filesystem::path& path, const ClipSpec& spec);

}  // namespace gh::test
