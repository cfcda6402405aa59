// PermissionService: the operating system's runtime permissions, as this desktop platform keeps
// them: asked with a system-style dialog, answered by the user (or the automation driver), and
// remembered in the settings store between runs.
//
// Each known permission (see Permission) is in one of four states, stored under
// "permission:<identifier>": never answered, granted, denied, or denied with "Don't ask again"
// (blocked). RequestUserPermission() ends in one of the three PermissionCallbacks, always
// delivered on the main thread at the next frame's continuation step (never inside the call):
//   - granted already                -> granted, no dialog;
//   - blocked                        -> deniedAndDontAskAgain at once, no dialog;
//   - an unknown identifier          -> denied, no dialog (and an error in the log);
//   - otherwise a dialog is queued. Dialogs are shown one at a time in request order; a request
//     for a permission whose dialog is already queued waits for that same dialog. While a dialog
//     is shown the app has lost focus (Runtime::SetFocus(false)), and gains it back when it is
//     answered. The dialog offers "Don't ask again" when the permission was denied before.
// Answer() answers the dialog shown now: the answer is stored (and the store saved) before the
// requesters are told.
//
// With grantAll (unattended runs) every known permission counts as granted and requests are
// granted without a dialog; nothing is stored.
//
// The runtime's services hold the one the app uses: the program adds its own, and when none was
// added a default one (without grantAll) is made on first use. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"
#include "platform/device/PermissionCallbacks.h"

namespace gh {

enum class PermissionAnswer { Grant, Deny, DenyAlways };

// "grant", "deny", "deny-always"; fails on other words.
Result<PermissionAnswer> ParsePermissionAnswer(std::string_view word);

enum class PermissionState { NotAsked = 0, Granted = 1, Denied = 2, Blocked = 3 };

class PermissionService {
 public:
  // What the system dialog shown now asks.
  struct Prompt {
    std::string permission;
    std::string question;
    bool offerDontAskAgain = false;
  };

  explicit PermissionService(bool grantAll = false);
  ~PermissionService();
  PermissionService(const PermissionService&) = delete;
  PermissionService& operator=(const PermissionService&) = delete;

  // The service the runtime's services make when none was added: without grantAll.
  static std::unique_ptr<PermissionService> MakeDefault();

  bool grantAll() const { return grantAll_; }
  // Whether the app holds `permission` now (false for unknown identifiers).
  bool HasUserAuthorized(std::string_view permission) const;
  // The stored state of a permission (NotAsked for unknown identifiers).
  PermissionState State(std::string_view permission) const;
  void RequestUserPermission(std::string permission, PermissionCallbacks callbacks);
  // Forgets the answer given for `permission` (also "Don't ask again"), so the next request asks
  // again; the store is saved at once (a failure to save is logged). Fails for an unknown
  // identifier.
  Status Reset(std::string_view permission);

  // The dialog shown now, or nullptr.
  const Prompt* prompt() const { return queue_.empty() ? nullptr : &queue_.front().prompt; }
  // Moves on each time a dialog is shown or answered (for the dialog's view to notice).
  uint64_t promptSerial() const { return promptSerial_; }
  // Fails when no dialog is shown, or for DenyAlways when the dialog does not offer it.
  Status Answer(PermissionAnswer answer);

 private:
  struct Request {
    Prompt prompt;
    std::vector<PermissionCallbacks> callbacks;
  };
  void Show();

  bool grantAll_;
  std::deque<Request> queue_;
  uint64_t promptSerial_ = 0;
};

}  // namespace gh
