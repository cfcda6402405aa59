/*
 * Keeps two rows, camera and microphone, in step with the permission service by polling it. Show
 * does all the drawing: OnEnabled forces a full redraw, while OnEachFrame and the reset methods
 * redraw only rows whose state differs from shown_. Resets go to the service first and the rows
 * are then read back from it.
 */
#include "permissions/PermissionSettings.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"

namespace gh {
namespace {

struct Row {
  std::string_view name;
  std::string_view permission;
};
// The order is shared: index 0 is the camera and 1 the microphone here, in shown_, in Show's
// arrays and in the reset methods. Change them together.
constexpr Row ROWS[] = {{"Camera", Permission::CAMERA}, {"Microphone", Permission::RECORD_AUDIO}};

void Reset(std::string_view permission) {
  if (Status reset = Runtime::Get().services().Get<PermissionService>().Reset(permission);
      !reset.ok()) {
    // A refused reset is only logged; the caller's Show then displays whatever state the service
    // reports.
    Log::Error("permission reset refused: " + reset.message());
  }
}

}  // namespace

void PermissionSettings::Describe(SchemaBuilder<PermissionSettings>& s) {
  s.Field("cameraStatus", &PermissionSettings::cameraStatus)
      .Field("microphoneStatus", &PermissionSettings::microphoneStatus)
      .Field("cameraReset", &PermissionSettings::cameraReset)
      .Field("microphoneReset", &PermissionSettings::microphoneReset)
      .Operation("ResetCamera", &PermissionSettings::ResetCamera)
      .Operation("ResetMicrophone", &PermissionSettings::ResetMicrophone);
}

std::string_view PermissionSettings::StateWord(PermissionState state) {
  switch (state) {
    case PermissionState::Granted:
      return "allowed";
    case PermissionState::Denied:
      return "refused";
    case PermissionState::Blocked:
      return "blocked (Don't ask again)";
    // NotAsked shares the final return with values outside the enumeration, so a word always comes
    // back.
    case PermissionState::NotAsked:
      break;
  }
  return "not asked yet";
}

void PermissionSettings::ResetCamera() {
  Reset(ROWS[0].permission);
  Show(false);
}

void PermissionSettings::ResetMicrophone() {
  Reset(ROWS[1].permission);
  Show(false);
}

// shown_ survives disabling, so without the forced redraw an unchanged state would leave the label
// and button as they were found.
void PermissionSettings::OnEnabled() { Show(true); }

void PermissionSettings::OnEachFrame() { Show(false); }

void PermissionSettings::Show(bool always) {
  const PermissionService& service = Runtime::Get().services().Get<PermissionService>();
  const std::array<TextLabel*, 2> labels = {cameraStatus.get(), microphoneStatus.get()};
  const std::array<Button*, 2> buttons = {cameraReset.get(), microphoneReset.get()};
  for (size_t i = 0; i < 2; ++i) {
    // When the service grants everything, its per-permission state is not consulted and both rows
    // read as allowed.
    const PermissionState state = service.grantAll() ? PermissionState::Granted
                                                     : service.State(ROWS[i].permission);
    // For example, with Denied stored and Denied read again the row is skipped and no string is
    // built; a change to Granted passes and is stored before drawing.
    if (!always && shown_[i] == static_cast<int>(state)) continue;
    shown_[i] = static_cast<int>(state);
    if (labels[i]) {
      labels[i]->SetText(std::string(ROWS[i].name) + ": " + std::string(StateWord(state)));
    }
    if (buttons[i]) buttons[i]->SetInteractable(state != PermissionState::NotAsked);
  }
}

}  // namespace gh
