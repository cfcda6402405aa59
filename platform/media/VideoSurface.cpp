/*
 * Keeps the RawImage on the same object pointed at the player's current picture, checking again
 * each frame because the player can replace its buffer.
 */
#include "platform/media/VideoSurface.h"

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/RawImage.h"

namespace gh {

void VideoSurface::Describe(SchemaBuilder<VideoSurface>& s) { s.Field("player", &VideoSurface::player); }

RawImage* VideoSurface::Image() {
  RawImage* image = object()->GetComponent<RawImage>();
  // The lookup is repeated on every call, so an image added later is picked up, while the error is
  // logged once.
  if (!image && !missingReported_) {
    missingReported_ = true;
    Log::Error("VideoSurface on " + object()->Path() + " has no RawImage to draw through");
  }
  return image;
}

void VideoSurface::Bind(RawImage& image) {
  VideoPlayer* p = player.get();
  const std::shared_ptr<PixelBuffer> none;
  const std::shared_ptr<PixelBuffer>& picture = p ? p->picture() : none;
  // Comparing pointers skips needless SetPixels() calls; a missing player passes null, which
  // clears the previous picture.
  if (image.pixels() != picture) image.SetPixels(picture);
}

void VideoSurface::OnEnabled() {
  if (RawImage* image = Image()) {
    image->SetEnabled(true);
    Bind(*image);
  }
}

void VideoSurface::OnDisabled() {
  if (RawImage* image = Image()) image->SetEnabled(false);
}

void VideoSurface::OnEachFrame() {
  if (RawImage* image = Image()) Bind(*image);
}

}  // namespace gh
