// RawImage: a picture fed by code (PixelBuffer) drawn over its object's rectangle, showing the
// part of it given by `uvRect` (fractions of the picture; x, y from its bottom-left; the default
// shows all of it). With no buffer it draws nothing. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Graphic.h"
#include "platform/ui/PixelBuffer.h"
#include "platform/ui/Rect.h"

namespace gh {

class RawImage : public Graphic {
 public:
  Rect uvRect = {0, 0, 1, 1};

  static void Describe(SchemaBuilder<RawImage>& s);
  GraphicKind kind() const override { return GraphicKind::RawImage; }

  const std::shared_ptr<PixelBuffer>& pixels() const { return pixels_; }
  void SetPixels(std::shared_ptr<PixelBuffer> pixels) { pixels_ = std::move(pixels); }

 private:
  std::shared_ptr<PixelBuffer> pixels_;
};

}  // namespace gh
