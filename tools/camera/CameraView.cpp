/*
 * Connects enabled views to one shared camera feed and adjusts each view's layout to the picture
 * every frame. Enabling a view takes a share of the feed and disabling it gives that share back,
 * while a static count tells when the last one has gone. The frame step relies on feed_ being set
 * in between.
 */
#include "tools/camera/CameraView.h"

#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/media/CameraService.h"
#include "platform/record/SessionEvents.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/RawImage.h"

namespace gh {

std::weak_ptr<CameraFeed> CameraView::wct;
int CameraView::enabledViews_ = 0;

void CameraView::Describe(SchemaBuilder<CameraView>& s) {
  s.Field("noCameraNotice", &CameraView::noCameraNotice);
}

void CameraView::OnEnabled() {
  // The weak pointer doesn't keep the feed alive; a failed lock sends the view back to the camera
  // service.
  feed_ = wct.lock();
  if (!feed_) {
    feed_ = Runtime::Get().services().Get<CameraService>().DefaultFeed();
    wct = feed_;
  }
  ++enabledViews_;
  if (RawImage* image = object()->GetComponent<RawImage>()) feed_->ShowIn(*image);
  if (!feed_->isPlaying()) feed_->Play();
  SessionEvents::Record("camera", "view", {{"opened", true}});
}

void CameraView::OnDisabled() {
  // The count drops first, so with two views the first to close leaves the feed playing.
  if (--enabledViews_ == 0) feed_->Pause();
  feed_.reset();
}

void CameraView::OnEachFrame() {
  RawImage* image = object()->GetComponent<RawImage>();
  const bool hasPicture = feed_->width() >= MIN_WIDTH;
  if (image && image->enabled() != hasPicture) image->SetEnabled(hasPicture);
  if (!hasPicture) {
    const char* reason =
        Runtime::Get().services().Get<PermissionService>().HasUserAuthorized(Permission::CAMERA)
            ? NO_CAMERA_TEXT
            : NO_PERMISSION_TEXT;
    // Compares addresses, not text, which is enough because reason is one of two constants.
    if (noCameraNotice && reason != shownReason_) {
      noCameraNotice->SetText(reason);
      shownReason_ = reason;
    }
    return;
  }

  const bool mirrored = feed_->verticallyMirrored();
  if (LayoutRect* rect = LayoutRect::Of(*object())) {
    // For example, an angle of 90 gives -90, or 90 when mirrored.
    rect->SetRotation(UprightAngle(feed_->rotationAngle(), mirrored));
  }
  if (auto* fitter = object()->GetComponent<AspectRatioFitter>()) {
    fitter->aspectRatio = static_cast<float>(feed_->width()) / static_cast<float>(feed_->height());
  }
  if (image) {
    image->uvRect = feed_->verticallyMirrored() ? Rect{1, 0, -1, 1} : Rect{0, 0, 1, 1};
  }
}

}  // namespace gh
