// The media layer's FFmpeg helpers: those of platform/audio/FfmpegSupport.h, and the picture
// converter's. Internal to platform/media (it includes FFmpeg's headers); nothing
// above the platform includes it.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/FfmpegSupport.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace gh::ffmpeg {

struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// The picture converter writes whole vectors, so a row that is not a multiple of its vector
// width runs up to a vector past its last pixel: a picture buffer the converter writes keeps this
// much room after the picture.
constexpr size_t CONVERTER_SLACK = 64;

}  // namespace gh::ffmpeg
