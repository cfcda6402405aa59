// Makes the word generator's assets into the generated folder given as the only argument:
//   video/WordGenBase.mp4  video/WordGenOn.mp4  video/WordGenOff.mp4  audio/WordGenHum.wav
// Exits with 1 and a message naming the file when one cannot be written.
#include <cstdio>
#include <filesystem>

#include "assets/wordgen/ScreenClips.h"
#include "platform/audio/WavWriter.h"

namespace wa = gh::wordgen_assets;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_wordgen_assets GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  for (const char* folder : {"audio", "video"}) {
    std::filesystem::create_directories(out / folder, ec);
    if (ec) {
      std::fprintf(stderr, "make_wordgen_assets: cannot create %s\n", (out / folder).c_str());
      return 1;
    }
  }
  for (auto [name, clip] : {std::pair{"WordGenBase.mp4", wa::ScreenClip::Base},
                            std::pair{"WordGenOn.mp4", wa::ScreenClip::On},
                            std::pair{"WordGenOff.mp4", wa::ScreenClip::Off}}) {
    gh::Status written = wa::WriteScreenClip(out / "video" / name, clip);
    if (!written.ok()) {
      std::fprintf(stderr, "make_wordgen_assets: %s\n", written.message().c_str());
      return 1;
    }
  }
  auto wav = gh::WavWriter::Create(out / "audio/WordGenHum.wav", 1, 48000,
                                   gh::WavWriter::Encoding::Int16);
  gh::Status written = wav.ok() ? (*wav)->Write(wa::DeviceHum()) : wav.error();
  if (written.ok()) written = (*wav)->Close();
  if (!written.ok()) {
    std::fprintf(stderr, "make_wordgen_assets: %s\n", written.message().c_str());
    return 1;
  }
  return 0;
}
