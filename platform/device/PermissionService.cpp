/*
 * Decides permission requests from stored answers or from a queue of dialogs whose front is the
 * one shown. RequestUserPermission settles what it can at once and queues the rest; Show announces
 * the front, and Answer stores the reply, removes the front and shows the next. Requesters are
 * told through Tell, which posts to the main thread. The state lives in the runtime's settings, so
 * a runtime must exist wherever they are read or written.
 */
#include "platform/device/PermissionService.h"

#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/Runtime.h"
#include "platform/core/SettingsStore.h"
#include "platform/device/Permission.h"

namespace gh {
namespace {

std::string Key(std::string_view permission) { return "permission:" + std::string(permission); }

// Calls one of the callbacks (which, by `pick`) of every requester at the next frame.
void Tell(std::string permission, std::vector<PermissionCallbacks> callbacks,
          std::function<void(const std::string&)> PermissionCallbacks::*pick) {
  // The closure owns the identifier and callbacks, so they outlive the queue entry they came from.
  PostToMainThread([permission = std::move(permission), callbacks = std::move(callbacks), pick] {
    for (const PermissionCallbacks& c : callbacks) {
      if (c.*pick) (c.*pick)(permission);
    }
  });
}

void SetFocus(bool focused) {
  if (Runtime::Exists()) Runtime::Get().SetFocus(focused);
}

}  // namespace

Result<PermissionAnswer> ParsePermissionAnswer(std::string_view word) {
  if (word == "grant") return PermissionAnswer::Grant;
  if (word == "deny") return PermissionAnswer::Deny;
  if (word == "deny-always") return PermissionAnswer::DenyAlways;
  return Error{"a permission answer is grant, deny or deny-always, not \"" + std::string(word) +
               "\""};
}

PermissionService::PermissionService(bool grantAll) : grantAll_(grantAll) {}

PermissionService::~PermissionService() = default;

std::unique_ptr<PermissionService> PermissionService::MakeDefault() {
  return std::make_unique<PermissionService>();
}

PermissionState PermissionService::State(std::string_view permission) const {
  if (!Permission::Known(permission)) return PermissionState::NotAsked;
  const int stored = Runtime::Get().settings().GetInt(Key(permission));
  // A number outside the enum, say 7 from a damaged store, counts as not asked, so the user is
  // asked again.
  if (stored < 0 || stored > static_cast<int>(PermissionState::Blocked)) {
    return PermissionState::NotAsked;
  }
  return static_cast<PermissionState>(stored);
}

bool PermissionService::HasUserAuthorized(std::string_view permission) const {
  if (!Permission::Known(permission)) return false;
  // grantAll_ is tested first, so unattended runs do not read the store here.
  return grantAll_ || State(permission) == PermissionState::Granted;
}

void PermissionService::RequestUserPermission(std::string permission,
                                              PermissionCallbacks callbacks) {
  if (!Permission::Known(permission)) {
    Log::Error("permission request for the unknown permission \"" + permission + "\" refused");
    Tell(std::move(permission), {std::move(callbacks)}, &PermissionCallbacks::denied);
    return;
  }
  // Comes before the Blocked test, so with grantAll_ a stored block does not matter.
  if (HasUserAuthorized(permission)) {
    Tell(std::move(permission), {std::move(callbacks)}, &PermissionCallbacks::granted);
    return;
  }
  const PermissionState state = State(permission);
  if (state == PermissionState::Blocked) {
    Tell(std::move(permission), {std::move(callbacks)},
         &PermissionCallbacks::deniedAndDontAskAgain);
    return;
  }
  // The search includes the front entry, so a request made while its dialog is shown shares that
  // dialog's answer.
  for (Request& queued : queue_) {
    if (queued.prompt.permission == permission) {
      queued.callbacks.push_back(std::move(callbacks));
      return;
    }
  }
  Request request;
  request.prompt.question = std::string(Permission::Question(permission));
  // Fixed when the dialog is queued, from the state at that time.
  request.prompt.offerDontAskAgain = state == PermissionState::Denied;
  // Moved last, because the question lookup and the queue search above still read it.
  request.prompt.permission = std::move(permission);
  request.callbacks.push_back(std::move(callbacks));
  queue_.push_back(std::move(request));
  // With more than one entry a dialog is already up, and Answer will show this one in its turn.
  if (queue_.size() == 1) Show();
}

Status PermissionService::Reset(std::string_view permission) {
  if (!Permission::Known(permission)) {
    return Error{"no such permission: \"" + std::string(permission) + "\""};
  }
  SettingsStore& settings = Runtime::Get().settings();
  settings.SetInt(Key(permission), static_cast<int>(PermissionState::NotAsked));
  if (Status saved = settings.Save(); !saved.ok()) {
    // A failed save does not fail the reset: the new state is already set in the store held in
    // memory.
    Log::Error("the permission reset is not saved: " + saved.message());
  }
  return Ok();
}

void PermissionService::Show() {
  ++promptSerial_;
  Log::Info("permission dialog: " + queue_.front().prompt.question);
  SetFocus(false);
}

Status PermissionService::Answer(PermissionAnswer answer) {
  if (queue_.empty()) return Error{"no permission dialog is shown"};
  Request& shown = queue_.front();
  // A refused answer returns before anything changes, so the dialog stays up and can be answered
  // again.
  if (answer == PermissionAnswer::DenyAlways && !shown.prompt.offerDontAskAgain) {
    return Error{"the dialog offers no \"Don't ask again\" before the permission was denied once"};
  }
  const PermissionState state = answer == PermissionAnswer::Grant ? PermissionState::Granted
                                : answer == PermissionAnswer::Deny ? PermissionState::Denied
                                                                   : PermissionState::Blocked;
  SettingsStore& settings = Runtime::Get().settings();
  settings.SetInt(Key(shown.prompt.permission), static_cast<int>(state));
  if (Status saved = settings.Save(); !saved.ok()) {
    Log::Error("the permission answer is not saved: " + saved.message());
  }
  // shown refers to the queue's front, so its contents are moved out before the pop destroys it.
  Request answered = std::move(shown);
  queue_.pop_front();
  // With two dialogs queued and the serial at 1, answering makes it 2 and showing the next makes
  // it 3.
  ++promptSerial_;
  // Focus returns before the next dialog can take it away again; after Show the app must end up
  // unfocused.
  SetFocus(true);
  Tell(std::move(answered.prompt.permission), std::move(answered.callbacks),
       answer == PermissionAnswer::Grant  ? &PermissionCallbacks::granted
       : answer == PermissionAnswer::Deny ? &PermissionCallbacks::denied
                                          : &PermissionCallbacks::deniedAndDontAskAgain);
  // The next dialog may go up before the callbacks posted above have run.
  if (!queue_.empty()) Show();
  return Ok();
}

}  // namespace gh
