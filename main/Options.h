// Options: the command line of the ghosthunt program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

struct Options {
  bool help = false;
  bool headless = false;
  bool drive = false;
  double dt = 1.0 / 60.0;            // fixed step of headless runs
  uint64_t seed = 0;                 // 0: a seed from the clock
  std::optional<uint64_t> frames;    // headless: stop after this many frames
  std::string scene = "StartScene";  // the first scene
  std::filesystem::path dataDir;     // empty: the user's data folder
  std::filesystem::path contentRoot; // empty: found next to the program
  std::string board;                 // board server address; empty: the embedded board
  std::filesystem::path mic;         // a WAV file standing in for the microphone
  std::filesystem::path audioOut;    // headless: also write the rendered sound to this WAV file
  std::string camera;                // a camera source (device or file)
  bool grantAll = false;             // every runtime permission granted, no dialogs
};

// Parses argv (without argv[0]). Unknown options and bad values are errors naming them.
Result<Options> ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

// The user's data folder: $XDG_DATA_HOME/ghosthunt, else ~/.local/share/ghosthunt.
std::filesystem::path DefaultDataDir();

// The running program's file: /proc/self/exe, else argv0 as given.
std::filesystem::path ProgramPath(const char* argv0);

// Where scenes/ and assets/ are: $GHOSTHUNT_ROOT; else, for a program inside the build tree it
// was built in, the source tree; else <program folder>/../share/ghosthunt (the installed copy).
// A program installed elsewhere never reads the source tree it was built from.
std::filesystem::path DefaultContentRoot(const std::filesystem::path& programPath);

// Where the assets made at build time are: $GHOSTHUNT_GENERATED; else, for a program inside the
// build tree, that tree's generated/ folder; else <contentRoot>/generated.
std::filesystem::path DefaultGeneratedRoot(const std::filesystem::path& programPath,
                                           const std::filesystem::path& contentRoot);

}  // namespace gh
