/*
 * Sets the shared ScreenOrientation service once; nothing here undoes it, so the setting outlasts
 * this object.
 */
#include "app/ForcePortrait.h"

#include "platform/core/Runtime.h"
#include "platform/device/ScreenOrientation.h"

namespace gh {

void ForcePortrait::OnCreated() {
  ScreenOrientation& screen = Runtime::Get().services().Get<ScreenOrientation>();
  screen.Set(Orientation::Portrait);
  screen.autoRotateToLandscapeLeft = false;
  screen.autoRotateToLandscapeRight = false;
}

}  // namespace gh
