/*
 * Once a frame, Update() opens or closes the capture to match playing_ and the camera permission,
 * then copies the newest picture into the PixelBuffer that the raw images share. A change of
 * resolution replaces that buffer and hands the new one to the images remembered by ShowIn().
 */
#include "platform/media/CameraFeed.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/media/CameraCapture.h"
#include "platform/ui/RawImage.h"

namespace gh {

class CameraFeed::Hooks : public FrameHooks {
 public:
  explicit Hooks(CameraFeed& feed) : feed_(feed) {}
  void DeliverInput() override { feed_.Update(); }

 private:
  CameraFeed& feed_;
};

CameraFeed::CameraFeed(CameraSource source)
    : source_(std::move(source)),
      hooks_(std::make_unique<Hooks>(*this)),
      picture_(std::make_shared<PixelBuffer>(INITIAL_SIZE, INITIAL_SIZE)) {
  std::fill_n(picture_->pixels(), INITIAL_SIZE * INITIAL_SIZE * 4, uint8_t{0});
  // Alpha must be full, or the black start picture would be transparent.
  for (int i = 0; i < INITIAL_SIZE * INITIAL_SIZE; ++i) picture_->pixels()[i * 4 + 3] = 255;
  Runtime::Get().AddFrameHooks(hooks_.get());
}

CameraFeed::~CameraFeed() {
  if (Runtime::Exists()) Runtime::Get().RemoveFrameHooks(hooks_.get());
  capture_.reset();
}

void CameraFeed::ShowIn(RawImage& image) {
  image.SetPixels(picture_);
  // Drops images destroyed since, so the list does not grow with views that come and go.
  std::erase_if(images_, [](const Ref<RawImage>& r) { return !r; });
  images_.push_back(Ref<RawImage>(&image));
}

void CameraFeed::Update() {
  if (!playing_) {
    capture_.reset();
    return;
  }
  const bool allowed =
      Runtime::Get().services().Get<PermissionService>().HasUserAuthorized(Permission::CAMERA);
  if (allowed && !capture_) capture_ = std::make_unique<CameraCapture>(source_);
  // Destroying the capture joins its worker, so this returns once reading has ended.
  if (!allowed && capture_) capture_.reset();
  if (!capture_) return;
  int w = 0, h = 0;
  if (!capture_->TakeNewest(taken_, w, h)) return;
  if (w != picture_->width() || h != picture_->height()) {
    picture_ = std::make_shared<PixelBuffer>(w, h);
    std::erase_if(images_, [](const Ref<RawImage>& r) { return !r; });
    // Update() has just removed the empty references, so each one left can be followed.
    for (const Ref<RawImage>& image : images_) image->SetPixels(picture_);
  }
  // Copies the picture's bytes only; taken_ also holds the converter's slack and returns to the
  // worker at the next exchange.
  std::memcpy(picture_->pixels(), taken_.data(), static_cast<size_t>(w) * h * 4);
  picture_->MarkChanged();
  ++picturesShown_;
}

}  // namespace gh
