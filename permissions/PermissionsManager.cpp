/*
 * Asks for device permissions, singly or as a list, and reports the answers through events.
 * RequestPermission handles the one in `type`: if held, onGranted is raised at once, otherwise the
 * system's answer returns through callbacks that raise an event and, on a refusal, show a popup.
 * RequestAllPermissions walks permissionsToRequest with that same method, listening to the same
 * events to learn each outcome. Since `type` and the events are shared, a list run takes them over
 * while it lasts.
 */
#include "permissions/PermissionsManager.h"

#include "notify/ModalPopup.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"

namespace gh {
namespace {

// The system identifier of a permission type, or "" for values outside the enumeration.
std::string_view Identifier(PermissionsManager::Type type) {
  switch (type) {
    case PermissionsManager::Type::Camera:
      return Permission::CAMERA;
    case PermissionsManager::Type::Microphone:
      return Permission::RECORD_AUDIO;
  }
  return "";
}

}  // namespace

bool PermissionsManager::HasPermission(Type t) { return Android_HasPermission(t); }

bool PermissionsManager::Android_HasPermission(Type t) {
  const std::string_view id = Identifier(t);
  // An unknown type has an empty identifier and counts as not held, without asking the service.
  return !id.empty() && Runtime::Get().services().Get<PermissionService>().HasUserAuthorized(id);
}

void PermissionsManager::OnBeforeFirstFrame() {
  if (requestOnStart) CheckPermissions();
}

void PermissionsManager::RequestPermission() {
  if (!Android_HasPermission(type)) {
    Android_StartPermissionRequest();
  } else {
    // Raised before RequestPermission returns, so listeners must be in place before the call.
    onGranted.Raise();
  }
}

void PermissionsManager::Android_StartPermissionRequest() {
  Log::Info("//PermissionEvent//Android_StartPermissionRequest//Requesting permission for android!");
  // The callbacks hold a reference instead of a bare pointer, so an answer that comes after this
  // manager is destroyed finds null and does nothing.
  Ref<PermissionsManager> self(this);
  // Held in a member so that the set outlives this function; a later request replaces it.
  callbacks = std::make_shared<PermissionCallbacks>();
  callbacks->deniedAndDontAskAgain = [self](const std::string& name) {
    if (PermissionsManager* m = self.get()) m->CallOnBlocked(name);
  };
  callbacks->granted = [self](const std::string& name) {
    if (PermissionsManager* m = self.get()) m->CallOnGranted(name);
  };
  callbacks->denied = [self](const std::string&) {
    if (PermissionsManager* m = self.get()) m->CallOnDenied();
  };
  const std::string_view id = Identifier(type);
  // A type outside the enumeration sends no request.
  if (!id.empty())
    Runtime::Get().services().Get<PermissionService>().RequestUserPermission(std::string(id),
                                                                             *callbacks);
  allowOnFocusLogic = true;
}

void PermissionsManager::CallOnGranted(std::string /*permissionName*/) { onGranted.Raise(); }

void PermissionsManager::PermissionGranted() { onGranted.Raise(); }

void PermissionsManager::CallOnDenied() {
  // The event goes first: during a list run it marks the entry complete before the popup is made,
  // and a missing template cannot hold that up.
  onDenied.Raise();
  ShowRefusal(modalTextDenied);
}

void PermissionsManager::CallOnBlocked(std::string /*permissionName*/) {
  onBlocked.Raise();
  ShowRefusal(modalTextBlocked);
}

void PermissionsManager::ShowRefusal(const std::string& text) {
  if (!modalTemplate) {
    Log::Error("PermissionsManager on " + object()->Path() + " has no modalTemplate to show: " +
               text);
    return;
  }
  // Creating the copy also removes any popup still showing, through ModalPopup::OnCreated.
  SceneObject* copy = modalTemplate.Instantiate(nullptr);
  ModalPopup* popup = copy ? copy->GetComponent<ModalPopup>() : nullptr;
  if (!popup) {
    Log::Error("PermissionsManager: the template " + modalTemplate.name() +
               " does not make a ModalPopup");
    // A copy without a ModalPopup has nothing to remove it later, so it is destroyed here.
    if (copy) copy->Destroy();
    return;
  }
  // The text must be set first, because FadeInModal copies it into the label when called.
  popup->modalText = text;
  popup->FadeInModal();
}

void PermissionsManager::BeginAllPermissionsRequest() { StartRoutine(RequestAllPermissions()); }

// With camera already held and microphone refused, entry 0 is marked granted and complete at once,
// entry 1 is marked complete only, and the loop stops there.
Routine PermissionsManager::RequestAllPermissions() {
  for (size_t i = 0; i < permissionsToRequest.size(); ++i) {
    // RequestPermission reads this field, so it is overwritten for each entry and keeps the last
    // one asked for.
    type = permissionsToRequest[i].type;
    // Captures the index, not a reference to the entry, and checks it on each call, because the
    // list can change while the answer is awaited.
    auto complete = [this, i](bool granted) {
      if (i >= permissionsToRequest.size()) return;
      if (granted) permissionsToRequest[i].wasGranted = true;
      permissionsToRequest[i].isComplete = true;
    };
    // Listeners of the previous entry are cleared so that this answer marks only its own entry.
    // Listeners that other code added to these three events are removed too. All this must precede
    // RequestPermission, which may raise onGranted immediately.
    onGranted.RemoveAllListeners();
    onGranted.AddListener(this, [complete] { complete(true); });
    onDenied.RemoveAllListeners();
    onDenied.AddListener(this, [complete] { complete(false); });
    onBlocked.RemoveAllListeners();
    onBlocked.AddListener(this, [complete] { complete(false); });
    RequestPermission();
    // Also ends if the list has shrunk past this entry, and the check below then leaves the loop.
    co_await WaitWhile([this, i] {
      return i < permissionsToRequest.size() && !permissionsToRequest[i].isComplete;
    });
    // The first entry not granted ends the run; later entries are not asked for.
    if (i >= permissionsToRequest.size() || !permissionsToRequest[i].wasGranted) break;
    co_await EndOfFrame{};
  }
  // Raised after a refusal or an empty list as well, so it says that the asking is over, not that
  // everything was granted; wasGranted on the entries tells which.
  OnAllRequestsComplete.Raise();
}

void PermissionsManager::CheckPermissions() {
  // Tests camera and microphone whatever the list contains; with both held, the list is neither
  // walked nor marked.
  if (Android_HasPermission(Type::Camera) && Android_HasPermission(Type::Microphone)) {
    OnAllRequestsComplete.Raise();
  } else {
    StartRoutine(RequestAllPermissions());
  }
}

void PermissionsManager::ShowPermissionsFailedMessage(Type /*_type*/) {}

void PermissionsManager::OnFocusChanged(bool /*focused*/) {
  if (allowOnFocusLogic) allowOnFocusLogic = false;
}

Status FieldCodec<PermissionsManager::PermissionRequest>::Decode(
    const Json& v, PermissionsManager::PermissionRequest& out, ResolveContext& ctx) {
  if (!v.isObject()) return codec_detail::Mismatch(kTypeName, v);
  // Filled separately and copied out only at the end, so a failed decode leaves `out` untouched.
  // Members absent from the JSON keep their initial values.
  PermissionsManager::PermissionRequest item;
  for (const auto& [key, value] : v.members()) {
    Status s = Ok();
    if (key == "type") {
      s = FieldCodec<PermissionsManager::Type>::Decode(value, item.type, ctx);
    } else if (key == "wasGranted") {
      s = FieldCodec<bool>::Decode(value, item.wasGranted, ctx);
    } else if (key == "isComplete") {
      s = FieldCodec<bool>::Decode(value, item.isComplete, ctx);
    } else {
      // Unknown keys are errors, so a misspelt member is reported and not silently ignored.
      s = Error{"unknown member \"" + key + "\" (type, wasGranted, isComplete)"};
    }
    // The key is put in front to show where decoding failed: "typ" gives typ: unknown member "typ"
    // (type, wasGranted, isComplete).
    if (!s.ok()) return Error{key + ": " + s.message()};
  }
  out = item;
  return Ok();
}

Json FieldCodec<PermissionsManager::PermissionRequest>::Encode(
    const PermissionsManager::PermissionRequest& v) {
  Json o = Json::MakeObject();
  // These keys must match the ones Decode accepts, or saved entries would be rejected when read
  // back.
  o.Set("type", FieldCodec<PermissionsManager::Type>::Encode(v.type));
  o.Set("wasGranted", Json(v.wasGranted));
  o.Set("isComplete", Json(v.isComplete));
  return o;
}

void PermissionsManager::Describe(SchemaBuilder<PermissionsManager>& s) {
  s.Field("type", &PermissionsManager::type)
      .Field("onGranted", &PermissionsManager::onGranted)
      .Field("onDenied", &PermissionsManager::onDenied)
      .Field("onBlocked", &PermissionsManager::onBlocked)
      .Field("OnAllRequestsComplete", &PermissionsManager::OnAllRequestsComplete)
      .Field("permissionsToRequest", &PermissionsManager::permissionsToRequest)
      .Field("allowOnFocusLogic", &PermissionsManager::allowOnFocusLogic)
      .Field("modalTemplate", &PermissionsManager::modalTemplate)
      .Field("modalTextDenied", &PermissionsManager::modalTextDenied)
      .Field("modalTextBlocked", &PermissionsManager::modalTextBlocked)
      .Field("requestOnStart", &PermissionsManager::requestOnStart)
      .Operation("HasPermission", &PermissionsManager::HasPermission)
      .Operation("RequestPermission", &PermissionsManager::RequestPermission)
      .Operation("CheckPermissions", &PermissionsManager::CheckPermissions)
      .Operation("BeginAllPermissionsRequest", &PermissionsManager::BeginAllPermissionsRequest)
      .Operation("PermissionGranted", &PermissionsManager::PermissionGranted)
      .Operation("ShowPermissionsFailedMessage", &PermissionsManager::ShowPermissionsFailedMessage)
      .RoutineByName("RequestAllPermissions", &PermissionsManager::RequestAllPermissions);
}

}  // namespace gh
