// PermissionsManager: asks the system for the camera and microphone permissions and tells the
// scene how each request ended, through four events wired in the scene.
//
// RequestPermission() works on `type`: a permission already held raises onGranted at once (no
// dialog, no log line); otherwise the request goes to the platform's permission service with a
// fresh callback set and `allowOnFocusLogic` is set. The service answers on the main thread in a
// later frame: granted raises onGranted; denied raises onDenied, then shows a modal popup made
// from `modalTemplate` with `modalTextDenied`; denied with don't-ask-again raises onBlocked, then
// the popup with `modalTextBlocked`.
//
// RequestAllPermissions (a routine; BeginAllPermissionsRequest() starts it) goes through
// `permissionsToRequest` in order: each item's result events are bound to it (replacing the
// run-time listeners of onGranted, onDenied and onBlocked), its permission is requested, and the
// pass waits frame by frame until the item is complete. A granted item moves on at the end of
// that frame; a refused one ends the pass. OnAllRequestsComplete is raised when the pass ends
// either way, so it marks the end, not success. Items' flags are never cleared, so a later pass
// finds earlier items complete. CheckPermissions() raises OnAllRequestsComplete at once when both
// permissions are held, else starts a pass. There is no timeout on a pending request.
// With `requestOnStart` the scene's check runs by itself: CheckPermissions() before the first
// frame, so a tool scene explains a refusal as it opens.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/SceneTemplate.h"
#include "platform/device/PermissionCallbacks.h"
#include "platform/ui/UiCodecs.h"

namespace gh {

class PermissionsManager : public Behaviour {
 public:
  enum class Type { Camera = 0, Microphone = 1 };

  struct PermissionRequest {
    Type type = Type::Camera;
    bool wasGranted = false;
    bool isComplete = false;
  };

  Type type = Type::Camera;
  Event<> onGranted;
  Event<> onDenied;
  Event<> onBlocked;
  Event<> OnAllRequestsComplete;
  std::vector<PermissionRequest> permissionsToRequest;
  bool allowOnFocusLogic = false;
  std::shared_ptr<PermissionCallbacks> callbacks;
  SceneTemplate modalTemplate;
  std::string modalTextDenied;
  std::string modalTextBlocked;
  bool requestOnStart = false;

  bool HasPermission(Type type);
  // "android.permission.CAMERA" / "android.permission.RECORD_AUDIO" held; false for other values.
  bool Android_HasPermission(Type type);
  void RequestPermission();
  void Android_StartPermissionRequest();
  void CallOnGranted(std::string permissionName);
  void PermissionGranted();
  void CallOnDenied();
  void CallOnBlocked(std::string permissionName);
  void BeginAllPermissionsRequest();
  Routine RequestAllPermissions();
  void CheckPermissions();
  void ShowPermissionsFailedMessage(Type _type);

  static void Describe(SchemaBuilder<PermissionsManager>& s);

 protected:
  void OnFocusChanged(bool focused) override;
  void OnBeforeFirstFrame() override;

 private:
  void ShowRefusal(const std::string& text);
};

template <>
struct EnumNames<PermissionsManager::Type> {
  static constexpr const char* kTypeName = "permission type";
  static constexpr std::array<std::string_view, 2> names = {"Camera", "Microphone"};
};

// A list item in a scene file: {"type": "Camera", "wasGranted": false, "isComplete": false}.
template <>
struct FieldCodec<PermissionsManager::PermissionRequest> {
  static constexpr const char* kTypeName = "permission request";
  static Status Decode(const Json& v, PermissionsManager::PermissionRequest& out,
                       ResolveContext& ctx);
  static Json Encode(const PermissionsManager::PermissionRequest& v);
};

}  // namespace gh
