#include "platform/audio/SincTable.h"

#include <cmath>
#include <numbers>

namespace gh {
namespace {

// Modified Bessel function of the first kind, order 0 (for the Kaiser window).
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

const SincTable& SincTable::Get() {
  static const SincTable table;
  return table;
}

SincTable::SincTable() {
  constexpr double BETA = 7.0;
  const double half = TAPS / 2.0;
  const double norm = BesselI0(BETA);
  for (int set = 0; set < SETS; ++set) {
    const double cutoff = 1.0 / (1.0 + 0.2 * set);
    for (int phase = 0; phase < PHASES; ++phase) {
      const double frac = static_cast<double>(phase) / PHASES;
      float* k = &table_[(set * PHASES + phase) * TAPS];
      double sum = 0;
      for (int t = 0; t < TAPS; ++t) {
        const double x = (t - TAPS / 2 + 1) - frac;  // distance from the read position
        const double arg = cutoff * x;
        double sinc = arg == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        if (set == 0 && phase == 0 && t != TAPS / 2 - 1) sinc = 0.0;  // exact zeros at whole steps
        const double r = x / half;
        const double w = std::abs(r) >= 1 ? 0.0 : BesselI0(BETA * std::sqrt(1 - r * r)) / norm;
        k[t] = static_cast<float>(cutoff * sinc * w);
        sum += k[t];
      }
      // A gain of one at zero frequency for every phase.
      for (int t = 0; t < TAPS; ++t) k[t] = static_cast<float>(k[t] / sum);
    }
  }
}

}  // namespace gh
