// SincTable: the interpolation kernels the mixer resamples with.
//
// Windowed-sinc kernels of TAPS taps, tabulated at PHASES fractional positions, for a few
// cutoffs. Kernel set 0 has its cutoff at the band's top and reproduces the input exactly at
// whole positions (played at speed 1, a clip comes out sample for sample). Sets 1.. are for
// reading faster than the source rate by up to twice (speed 1 < s <= 2), with the cutoff lowered
// to 1/s so that the band folded back by the faster reading is filtered out first. Faster than
// twice, the mixer reads the clip's half-rate copy with these same kernels.
//
// The table is built once, before the first mixer exists, and is read-only afterwards: any
// thread may read it.
#pragma once

#include <array>

namespace gh {

class SincTable {
 public:
  static constexpr int TAPS = 16;
  static constexpr int PHASES = 512;
  static constexpr int SETS = 6;  // speed bins 1, 1.2, 1.4, 1.6, 1.8, 2.0

  static const SincTable& Get();

  // Kernel set for reading at `speed` (absolute value, > 0) of the source rate, for
  // speed <= 2; faster speeds get the last set.
  static int SetFor(double speed) {
    if (speed <= 1.0) return 0;
    int set = static_cast<int>((speed - 1.0) / 0.2 + 0.999999);
    return set < SETS ? set : SETS - 1;
  }

  // The TAPS weights for a sample at fractional offset phase / PHASES past a whole position
  // `i`; they apply to source samples i - TAPS/2 + 1 .. i + TAPS/2.
  const float* Kernel(int set, int phase) const { return &table_[(set * PHASES + phase) * TAPS]; }

 private:
  SincTable();
  std::array<float, SETS * PHASES * TAPS> table_;
};

}  // namespace gh
