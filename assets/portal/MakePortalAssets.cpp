// Makes the portal's sound into the generated folder given as the only argument:
//   audio/PortalDrone.wav   eight seconds of a low, beating drone with a slow breathing swell and
//                           a faint airy hiss; every partial completes whole cycles, so it loops
//                           without a click.
// Deterministic. Exits with 1 and a message naming the file when it cannot be written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/audio/WavWriter.h"

namespace {

constexpr int RATE = 44100;
constexpr int SECONDS = 8;

std::vector<float> Drone() {
  const size_t n = static_cast<size_t>(RATE) * SECONDS;
  std::vector<float> out(n);
  // Partials in whole cycles per loop (Hz * 8 is whole): a low fifth with beating neighbours.
  const struct {
    double hz, amp;
  } partials[] = {{55, 0.5},    {55.25, 0.35}, {82.5, 0.25}, {110.125, 0.2},
                  {164.875, 0.1}, {220.5, 0.06}, {329.75, 0.03}};
  uint32_t seed = 12345;
  double hiss = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / RATE;
    double v = 0;
    for (const auto& p : partials) v += p.amp * std::sin(2 * std::numbers::pi * p.hz * t);
    const double swell = 0.75 + 0.25 * std::sin(2 * std::numbers::pi * t / SECONDS);
    seed = seed * 1664525u + 1013904223u;
    const double white = (seed >> 8) / double(1 << 24) * 2 - 1;
    hiss += 0.02 * (white - hiss);
    out[i] = static_cast<float>(0.45 * swell * v / 1.5 + 0.5 * hiss * swell);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_portal_assets GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "audio";
  std::filesystem::create_directories(dir);
  const auto path = dir / "PortalDrone.wav";
  auto writer = gh::WavWriter::Create(path, 1, RATE, gh::WavWriter::Encoding::Int16);
  gh::Status written = writer.ok() ? gh::Status(gh::Ok()) : gh::Status(writer.error());
  if (written.ok()) written = (*writer)->Write(Drone());
  if (written.ok()) written = (*writer)->Close();
  if (!written.ok()) {
    std::fprintf(stderr, "make_portal_assets: %s: %s\n", path.c_str(), written.message().c_str());
    return 1;
  }
  return 0;
}
