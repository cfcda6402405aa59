/*
 * Encodes a picture through libpng's simplified API, once to learn the size and once to fill the
 * buffer.
 */
#include "platform/record/PngEncoder.h"

#include <png.h>

#include "platform/core/Log.h"

namespace gh {

RecordStatus PngEncoder::Encode(std::span<const uint8_t> rgba, int width, int height,
                                std::vector<uint8_t>* out) {
  // The cast comes first so that the product is worked out in size_t; a 2 by 3 picture needs
  // exactly 24 bytes.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
    return RecordFailure{RecordErrorCode::Invalid, "The picture has no pixels"};
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), width * 4, nullptr)) {
    out->resize(size);
    if (png_image_write_to_memory(&image, out->data(), &size, 0, rgba.data(), width * 4, nullptr)) {
      // size now holds the bytes really written, so the buffer is trimmed to them.
      out->resize(size);
      return std::nullopt;
    }
  }
  Log::Error(std::string("PNG: ") + image.message);
  png_image_free(&image);
  out->clear();
  return RecordFailure{RecordErrorCode::Internal, "The picture could not be made"};
}

}  // namespace gh
