// PermissionSettings: the Options screen's list of the app's device permissions, the camera and
// the microphone, each with its state and a way to reset it.
//
// While active, each label shows its permission's state, "Camera: allowed", "...: refused",
// "...: blocked (Don't ask again)" or "...: not asked yet", updated in the frame the state
// changes (no text is made in a frame where nothing changed). ResetCamera() and
// ResetMicrophone() forget the answer given (PermissionService::Reset), so the tools that need
// the permission ask again the next time they open; a reset button is usable only while there is
// an answer to forget. Missing labels or buttons are passed over. Main thread only.
#pragma once

#include <array>
#include <string_view>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/device/PermissionService.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class PermissionSettings : public Behaviour {
 public:
  Ref<TextLabel> cameraStatus;
  Ref<TextLabel> microphoneStatus;
  Ref<Button> cameraReset;
  Ref<Button> microphoneReset;

  static void Describe(SchemaBuilder<PermissionSettings>& s);

  void ResetCamera();
  void ResetMicrophone();

  // "allowed", "refused", "blocked (Don't ask again)" or "not asked yet".
  static std::string_view StateWord(PermissionState state);

 protected:
  void OnEnabled() override;
  void OnEachFrame() override;

 private:
  void Show(bool always);

  // The states shown now (camera, microphone); -1 before the first showing.
  std::array<int, 2> shown_ = {-1, -1};
};

}  // namespace gh
