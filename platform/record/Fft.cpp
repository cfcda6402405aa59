/*
 * Reorders the samples by bit-reversed index, then joins transforms of length 2, 4, 8 and so on up
 * to n in the same memory.
 */
#include "platform/record/Fft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace gh {

void Fft::Transform(std::span<std::complex<float>> data) {
  const size_t n = data.size();
  assert(n >= 2 && (n & (n - 1)) == 0);
  // j follows i in bit-reversed order: for n = 8, i = 1 gives j = 4. Swapping only when i < j
  // keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<float> step(static_cast<float>(std::cos(angle)),
                                   static_cast<float>(std::sin(angle)));
    for (size_t i = 0; i < n; i += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<float> a = data[i + k];
        const std::complex<float> b = data[i + k + len / 2] * w;
        data[i + k] = a + b;
        data[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
}

}  // namespace gh
