// PngEncoder: an RGBA picture (rows from the top, 4 bytes a pixel) encoded as a PNG file's bytes.
// Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/record/RecordFailure.h"

namespace gh {

class PngEncoder {
 public:
  // Gives the PNG in `out`. Invalid when the sizes do not match the pixels, Internal when the
  // encoder fails (its reason goes to the log).
  static RecordStatus Encode(std::span<const uint8_t> rgba, int width, int height,
                             std::vector<uint8_t>* out);
};

}  // namespace gh
