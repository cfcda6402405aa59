// PixelBuffer: an RGBA picture made by code (a video frame, the camera picture), shown by a
// RawImage. The producer writes pixels on the main thread and calls MarkChanged(); the renderer
// uploads the picture again when `version()` has moved. Shared between the producer and the raw
// images that show it (std::shared_ptr).
#pragma once

#include <cstdint>
#include <vector>

namespace gh {

class PixelBuffer {
 public:
  PixelBuffer(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width * height) * 4) {}

  int width() const { return width_; }
  int height() const { return height_; }
  // Rows from the top, 4 bytes per pixel in R, G, B, A order.
  uint8_t* pixels() { return pixels_.data(); }
  const uint8_t* pixels() const { return pixels_.data(); }
  size_t byteCount() const { return pixels_.size(); }
  uint64_t version() const { return version_; }
  void MarkChanged() { ++version_; }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
  uint64_t version_ = 1;
};

}  // namespace gh
