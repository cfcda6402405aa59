// CameraView: shows the camera's live picture in the raw image on its object, upright, unmirrored
// and at the picture's aspect ratio.
//
// The feed `wct` is one for the whole app: the first view that is enabled takes the camera
// service's feed, every later view (in the same or a later scene) shows that same one. Each
// enabled view shows the feed in its raw image and starts the feed if it is not playing; when the
// last enabled view goes (disabled, or destroyed with its scene) the feed is paused, so the
// camera is not left open, and the next view starts it again. The camera permission is asked
// for elsewhere.
//
// Each frame, once the feed's width is 100 pixels or more (until then rotation, aspect ratio and
// UV rectangle keep their scene values): the object's rectangle is turned to z = UprightAngle()
// (-angle, or 180 - angle for a vertically mirrored feed), the aspect-ratio fitter on the object
// gets width / height, and the raw image shows the picture flipped left to right (uv x 1, y 0,
// width -1, height 1) for a mirrored feed, else whole (0, 0, 1, 1). The raw image is drawn only
// while the feed has a picture that wide, so what the scene puts behind it (such as a
// "No camera found" notice) shows while there is none. `noCameraNotice` (optional) says why
// there is none: NO_PERMISSION_TEXT while the camera permission is not held (a refusal, and how
// to give it), else NO_CAMERA_TEXT; its text changes only when the reason does. Per-frame work
// allocates nothing.
// Main thread only.
#pragma once

#include <memory>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/media/CameraFeed.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class CameraView : public Behaviour {
 public:
  static constexpr int MIN_WIDTH = 100;
  static constexpr const char* NO_CAMERA_TEXT = "No camera found";
  static constexpr const char* NO_PERMISSION_TEXT =
      "The camera permission was refused.\nOpen the camera view again to be asked, or reset the "
      "permission in Options.";

  Ref<TextLabel> noCameraNotice;

  // The shared feed; empty until the first view is enabled (and again when the camera service
  // that made it is gone).
  static std::weak_ptr<CameraFeed> wct;

  static void Describe(SchemaBuilder<CameraView>& s);

  // The z angle that turns a picture delivered at `angle` degrees upright.
  static float UprightAngle(int angle, bool mirrored) {
    return mirrored ? 180.0f - angle : static_cast<float>(-angle);
  }
  // How many views are enabled now.
  static int enabledViews() { return enabledViews_; }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  void OnEachFrame() override;

 private:
  static int enabledViews_;
  std::shared_ptr<CameraFeed> feed_;
  const char* shownReason_ = nullptr;
};

}  // namespace gh
