#include "main/Options.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace gh {
namespace {

template <class T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) -> Status {
      if (i + 1 >= args.size()) return Error{a + " needs a value"};
      out = args[++i];
      return Ok();
    };
    std::string v;
    if (a == "--help" || a == "-h") {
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
        if (!ParseNumber(v, o.dt) || !(o.dt > 0.0 && o.dt <= 1.0)) {
          return Error{"--dt takes seconds per frame, above 0 and at most 1, not \"" + v + "\""};
        }
      } else if (a == "--seed") {
        if (!ParseNumber(v, o.seed)) return Error{"--seed takes a whole number, not \"" + v + "\""};
      } else if (a == "--frames") {
        uint64_t n;
        if (!ParseNumber(v, n)) return Error{"--frames takes a whole number, not \"" + v + "\""};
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

Ghost-hunting tools and a shared story board.

  --headless         run without a window or sound card, on a fixed frame step
  --drive            headless, operated by JSON commands on standard input, one per line
                     (answers on standard output; see docs/driver.md)
  --frames N         headless: stop after N frames
  --dt SECONDS       the fixed frame step of headless runs (default 0.0166667)
  --seed N           seed of the random draws (default: from the clock)
  --scene NAME       the first scene to open (default StartScene)
  --data-dir DIR     where settings and the embedded board live
                     (default $XDG_DATA_HOME/ghosthunt or ~/.local/share/ghosthunt)
  --content DIR      where the scenes and assets are (default: found next to the program)
  --board URL        use the board server at URL instead of the embedded board
  --mic FILE         use a WAV file as the microphone
  --audio-out FILE   headless: also write the sound the app makes to a WAV file
  --camera SOURCE    use SOURCE as the camera: a device (/dev/videoN), a generated
                     picture (lavfi:testsrc) or a video file (an absolute path)
  --grant-all        grant every runtime permission without asking (unattended runs)
  --help             show this text
)";
}

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "ghosthunt";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "ghosthunt";
  }
  return std::filesystem::current_path() / "ghosthunt-data";
}

std::filesystem::path DefaultContentRoot(const std::filesystem::path& programPath) {
  if (const char* root = std::getenv("GHOSTHUNT_ROOT"); root && *root) return root;
#ifdef GHOSTHUNT_SOURCE_DIR
  if (std::filesystem::exists(std::filesystem::path(GHOSTHUNT_SOURCE_DIR) / "scenes")) {
    return GHOSTHUNT_SOURCE_DIR;
  }
#endif
  std::error_code ec;
  auto program = std::filesystem::canonical(programPath, ec);
  if (ec) program = programPath;
  return program.parent_path().parent_path() / "share" / "ghosthunt";
}

std::filesystem::path DefaultGeneratedRoot(const std::filesystem::path& contentRoot) {
  if (const char* dir = std::getenv("GHOSTHUNT_GENERATED"); dir && *dir) return dir;
#ifdef GHOSTHUNT_GENERATED_DIR
  if (std::filesystem::exists(GHOSTHUNT_GENERATED_DIR)) return GHOSTHUNT_GENERATED_DIR;
#endif
  return contentRoot / "generated";
}

}  // namespace gh
