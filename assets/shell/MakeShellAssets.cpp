// Makes the app shell's assets into the generated folder given as the only argument:
//   audio/ButtonClick.wav  audio/PowerSwitch.wav  audio/BackgroundMusic.wav
// Exits with 1 and a message naming the file when one cannot be written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_shell_assets GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out / "audio", ec);
  if (ec) {
    std::fprintf(stderr, "make_shell_assets: cannot create %s: %s\n", (out / "audio").c_str(),
                 ec.message().c_str());
    return 1;
  }
  namespace sa = gh::shell_assets;
  bool ok = WriteSound(out / "audio/ButtonClick.wav", sa::ButtonClick()) &&
            WriteSound(out / "audio/PowerSwitch.wav", sa::PowerSwitch()) &&
            WriteSound(out / "audio/BackgroundMusic.wav", sa::BackgroundMusic());
  return ok ? 0 : 1;
}
