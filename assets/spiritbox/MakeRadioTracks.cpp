// Makes the spirit box's two radio tracks into the generated folder given as the only argument:
//   audio/FM1.wav  audio/AM1.wav  (two minutes each, mono, 48 kHz, 16-bit)
// Both come from fixed seeds, so every build makes the same files. The voices are spoken by the
// app's own speech engine, offline. Exits with 1 and a message naming the file when one cannot
// be written.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "assets/spiritbox/RadioTrack.h"
#include "assets/spiritbox/SpokenFragments.h"
#include "platform/audio/WavWriter.h"

namespace {

namespace sb = gh::spiritbox_assets;

constexpr uint32_t VOICE_SEED = 20261223;
constexpr int VOICE_FRAGMENTS = 48;

bool Write(const std::filesystem::path& path, const std::vector<float>& samples) {
  auto writer = gh::WavWriter::Create(path, 1, sb::SAMPLE_RATE, gh::WavWriter::Encoding::Int16);
  if (!writer.ok()) {
    std::fprintf(stderr, "make_radio_tracks: %s\n", writer.message().c_str());
    return false;
  }
  gh::Status written = (*writer)->Write(samples);
  if (written.ok()) written = (*writer)->Close();
  if (!written.ok()) {
    std::fprintf(stderr, "make_radio_tracks: %s: %s\n", path.c_str(), written.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_radio_tracks GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path audio = std::filesystem::path(argv[1]) / "audio";
  std::error_code ec;
  std::filesystem::create_directories(audio, ec);
  if (ec) {
    std::fprintf(stderr, "make_radio_tracks: cannot create %s: %s\n", audio.c_str(),
                 ec.message().c_str());
    return 1;
  }
  const auto voices = sb::SpeakFragments(VOICE_FRAGMENTS, VOICE_SEED);
  if (voices.empty()) std::fprintf(stderr, "make_radio_tracks: no speech; tracks without voices\n");
  const bool ok =
      Write(audio / "FM1.wav", sb::MakeRadioTrack({sb::Band::FM, 120.0, 1001}, voices)) &&
      Write(audio / "AM1.wav", sb::MakeRadioTrack({sb::Band::AM, 120.0, 2002}, voices));
  return ok ? 0 : 1;
}
