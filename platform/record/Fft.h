// Fft: an in-place radix-2 fast Fourier transform of a power-of-two length, for the review's
// spectrogram (a few hundred small transforms per session, so plain code serves).
//
// Any thread; it holds nothing between calls.
#pragma once

#include <complex>
#include <span>

namespace gh {

class Fft {
 public:
  // Transforms `data` in place (forward, unscaled). Asserts a power-of-two size of at least 2.
  static void Transform(std::span<std::complex<float>> data);
};

}  // namespace gh
