// Makes the app shell's assets into the generated folder given as the only argument:
//   audio/ButtonClick.wav  audio/PowerSwitch.wav  audio/BackgroundMusic.wav  video/Intro.mp4
// The intro's title is drawn with the system's DejaVu Sans Bold (fonts-dejavu-core).
// Exits with 1 and a message naming the file when one cannot be written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/shell/IntroVideo.h"
#include "assets/shell/Sounds.h"
#include "platform/audio/WavWriter.h"

namespace {

bool WriteSound(const std::filesystem::path& path, const std::vector<float>& samples) {
  auto writer = gh::WavWriter::Create(path, 1, gh::shell_assets::SAMPLE_RATE,
                                      gh::WavWriter::Encoding::Int16);
  if (!writer.ok()) {
    std::fprintf(stderr, "make_shell_assets: %s\n", writer.message().c_str());
    return false;
  }
  gh::Status written = (*writer)->Write(samples);
  if (written.ok()) written = (*writer)->Close();
  if (!written.ok()) {
    std::fprintf(stderr, "make_shell_assets: %s: %s\n", path.c_str(), written.message().c_str());
    return false;
  }
  return true;
}

std::filesystem::path TitleFont() {
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu"}) {
    const std::filesystem::path font = std::filesystem::path(folder) / "DejaVuSans-Bold.ttf";
    if (std::filesystem::exists(font)) return font;
  }
  return "DejaVuSans-Bold.ttf";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_shell_assets GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  for (const char* folder : {"audio", "video"}) {
    std::filesystem::create_directories(out / folder, ec);
    if (ec) {
      std::fprintf(stderr, "make_shell_assets: cannot create %s: %s\n", (out / folder).c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  namespace sa = gh::shell_assets;
  bool ok = WriteSound(out / "audio/ButtonClick.wav", sa::ButtonClick()) &&
            WriteSound(out / "audio/PowerSwitch.wav", sa::PowerSwitch()) &&
            WriteSound(out / "audio/BackgroundMusic.wav", sa::BackgroundMusic());
  if (!ok) return 1;
  if (std::string err = sa::WriteIntroVideo(out / "video/Intro.mp4", TitleFont()); !err.empty()) {
    std::fprintf(stderr, "make_shell_assets: video/Intro.mp4: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
