// Makes the dowsing rods' sound into the generated folder given as the only argument:
//   audio/Squeak.wav   three seconds of a metal rod creaking in its sleeve (stick-slip friction:
//                      bursts of a pitch-gliding buzz through a resonant body), loopable.
// Deterministic. Exits with 1 and a message naming the file when it cannot be written.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/audio/WavWriter.h"

namespace {

constexpr int RATE = 44100;
constexpr double SECONDS = 3.0;

std::vector<float> Squeak() {
  const size_t n = static_cast<size_t>(RATE * SECONDS);
  std::vector<float> out(n);
  double phase = 0;
  // Two resonances of the rod's metal, as simple two-pole filters.
  struct Resonator {
    double f, q, y1 = 0, y2 = 0;
    double Step(double x) {
      const double w = 2 * std::numbers::pi * f / RATE;
      const double r = std::exp(-w / (2 * q));
      const double y = x + 2 * r * std::cos(w) * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      return y * (1 - r);
    }
  } body{1800, 12}, ring{3400, 25};
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / RATE;
    // Three creaks per loop, each a glide of the slip rate from 90 to 260 Hz and back.
    const double cycle = std::fmod(t, 1.0);
    const double glide = std::sin(std::numbers::pi * cycle);
    const double rate = 90 + 170 * glide * glide;
    phase += rate / RATE;
    const double slip = phase - std::floor(phase);
    const double pulse = slip < 0.08 ? 1.0 - slip / 0.08 : 0.0;
    const double envelope = std::pow(std::sin(std::numbers::pi * cycle), 0.6);
    const double x = pulse * envelope;
    out[i] = static_cast<float>(0.55 * body.Step(x) * 6 + 0.25 * ring.Step(x) * 8);
  }
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  for (float& v : out) v *= 0.8f / peak;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_rods_assets GENERATED_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "audio";
  std::filesystem::create_directories(dir);
  const auto path = dir / "Squeak.wav";
  auto writer = gh::WavWriter::Create(path, 1, RATE, gh::WavWriter::Encoding::Int16);
  gh::Status written = writer.ok() ? gh::Status(gh::Ok()) : gh::Status(writer.error());
  if (written.ok()) written = (*writer)->Write(Squeak());
  if (written.ok()) written = (*writer)->Close();
  if (!written.ok()) {
    std::fprintf(stderr, "make_rods_assets: %s: %s\n", path.c_str(), written.message().c_str());
    return 1;
  }
  return 0;
}
