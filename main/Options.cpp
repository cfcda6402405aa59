/*
 * Turns the command line into an Options value and works out the folders that were not named
 * there. ParseOptions walks the arguments once, left to right, and returns at the first error;
 * when an option is repeated, the later value replaces the earlier one. The folder functions build
 * on each other: the path from ProgramPath goes to DefaultContentRoot, and both results go to
 * DefaultGeneratedRoot. An environment variable set to an empty string counts as unset in these
 * functions.
 */
#include "main/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace gh {
namespace {

// Succeeds only when the whole text is one number in range. For "60x" from_chars stops at the x,
// so ptr is not at the end and the answer is false; empty text, a leading space or a leading plus
// fails too, and so does "-1" for an unsigned type.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Resolves symbolic links so that two paths can be compared element by element. A path that does
// not exist cannot be resolved and is only made absolute; passing ec again keeps that step from
// throwing.
std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::absolute(path, ec) : canonical;
}

// Whether the program lies inside the build tree it was built in (so the source tree and the
// tree's generated assets belong to it).
bool InBuildTree(const std::filesystem::path& programPath) {
  const auto program = Canonical(programPath);
  const auto build = Canonical(GHOSTHUNT_BINARY_DIR);
  // Compares whole path elements, not characters: /src/build does not contain
  // /src/build2/ghosthunt. The build folder itself does not count as inside, since something must
  // remain after the shared part.
  auto [end, rest] = std::mismatch(build.begin(), build.end(), program.begin(), program.end());
  return end == build.end() && rest != program.end();
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own index onto the value, so the next turn starts after it. The following
    // argument is taken whatever it looks like: "--scene --drive" names a scene "--drive".
    auto value = [&](std::string& out) -> Status {
      if (i + 1 >= args.size()) return Error{a + " needs a value"};
      out = args[++i];
      return Ok();
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a bad option beside --help is still an error.
      o.help = true;
    } else if (a == "--grant-all") {
      o.grantAll = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--drive") {
      o.drive = true;
      o.headless = true;
    } else if (a == "--dt" || a == "--seed" || a == "--frames" || a == "--scene" ||
               a == "--data-dir" || a == "--content" || a == "--board" || a == "--mic" || a == "--audio-out" ||
               a == "--camera") {
      if (Status s = value(v); !s.ok()) return s.error();
      if (a == "--dt") {
        // The range is tested as "not inside" so that "nan", which from_chars accepts, is refused
        // as well: every comparison with it is false.
        if (!ParseNumber(v, o.dt) || !(o.dt > 0.0 && o.dt <= 1.0)) {
          return Error{"--dt takes seconds per frame, above 0 and at most 1, not \"" + v + "\""};
        }
      } else if (a == "--seed") {
        if (!ParseNumber(v, o.seed)) return Error{"--seed takes a whole number, not \"" + v + "\""};
      } else if (a == "--frames") {
        uint64_t n;
        if (!ParseNumber(v, n)) return Error{"--frames takes a whole number, not \"" + v + "\""};
        // Zero is a set value, unlike leaving the option out: "--frames 0" ends the loop before
        // its first frame.
        o.frames = n;
      } else if (a == "--scene") {
        o.scene = v;
      } else if (a == "--data-dir") {
        o.dataDir = v;
      } else if (a == "--content") {
        o.contentRoot = v;
      } else if (a == "--board") {
        o.board = v;
      } else if (a == "--mic") {
        o.mic = v;
      } else if (a == "--audio-out") {
        o.audioOut = v;
      } else {
        // What is left of the names in the outer condition is --camera. A new option with a value
        // needs its own branch above, or its value would land here.
        o.camera = v;
      }
    } else {
      return Error{"unknown option \"" + a + "\" (see --help)"};
    }
  }
  return o;
}

std::string UsageText() {
  return R"(Usage: ghosthunt [options]

ghosthunt: ghost-hunting tools (spirit box, word generator, dowsing rods, cat ball, portal,
camera view) and a story board shared by the hunters who sign in to it. With no options it
opens its window and keeps its board on this machine.

Where things are
  --data-dir DIR     the folder of your settings (settings.json) and of the board kept on
                     this machine (board/); made if missing
                     (default $XDG_DATA_HOME/ghosthunt, or ~/.local/share/ghosthunt)
  --board URL        use the shared board of the ghosthunt-server at URL instead of the
                     board kept on this machine
  --content DIR      the folder holding the app's scenes/ and assets/ (default: the
                     installed share/ghosthunt next to the program, or the source tree
                     when run from its build folder)

Devices
  --mic FILE         play a WAV file as the microphone instead of a sound card's input
  --camera SOURCE    the camera: a device (/dev/video0), a generated test picture
                     (lavfi:testsrc) or a video file (an absolute path); default
                     /dev/video0 (without one the camera view says "No camera found")
  --grant-all        grant the camera and microphone permissions without asking

Runs without a screen (tests, scripts)
  --headless         no window and no sound card; frames advance on a fixed step
  --frames N         headless: quit after N frames (default: run until stopped)
  --dt SECONDS       headless: the frame step, above 0 and at most 1 (default 0.0166667)
  --audio-out FILE   headless: also write the sound the app makes to a WAV file
  --drive            headless, operated by JSON commands on standard input, one answer a
                     line on standard output (see docs/driver.md)
  --seed N           the seed of the random draws, for repeatable runs (default: the clock)
  --scene NAME       the first scene to open (default StartScene)

  --help, -h         show this text

With no display, run with --headless. With no sound card the app runs silent and says so.
)";
}

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "ghosthunt";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "ghosthunt";
  }
  // With neither variable set the folder depends on where the program was started.
  return std::filesystem::current_path() / "ghosthunt-data";
}

std::filesystem::path ProgramPath(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(argv0) : self;
}

std::filesystem::path DefaultContentRoot(const std::filesystem::path& programPath) {
  if (const char* root = std::getenv("GHOSTHUNT_ROOT"); root && *root) return root;
  if (InBuildTree(programPath)) return GHOSTHUNT_SOURCE_DIR;
  // One parent_path drops the file name, the second its folder: /opt/gh/bin/ghosthunt gives
  // /opt/gh/share/ghosthunt. Links are resolved first, so a link placed in another folder still
  // leads to the installed copy.
  return Canonical(programPath).parent_path().parent_path() / "share" / "ghosthunt";
}

std::filesystem::path DefaultGeneratedRoot(const std::filesystem::path& programPath,
                                           const std::filesystem::path& contentRoot) {
  if (const char* dir = std::getenv("GHOSTHUNT_GENERATED"); dir && *dir) return dir;
  if (InBuildTree(programPath)) return GHOSTHUNT_GENERATED_DIR;
  // Only here does contentRoot matter, so --content moves the generated assets along for a program
  // outside the build tree.
  return contentRoot / "generated";
}

}  // namespace gh
