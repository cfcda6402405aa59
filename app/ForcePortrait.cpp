#include "app/ForcePortrait.h"

#include "platform/device/ScreenOrientation.h"

namespace gh {

void ForcePortrait::OnCreated() {
  ScreenOrientation& screen = ScreenOrientation::Main();
  screen.Set(Orientation::Portrait);
  screen.autoRotateToLandscapeLeft = false;
  screen.autoRotateToLandscapeRight = false;
}

}  // namespace gh
