// AccountForm: the signed-in user's control of their own account, from Options: a new
// password, a copy of their data, and deleting the account.
//
// OpenPassword() shows `passwordPanel` (a dim that takes every tap behind it and a card with
// `oldPassword`, `newPassword` and `passwordMessage`), its fields emptied. ChangePassword(): an
// empty field shows ASK_PASSWORDS and nothing is sent; otherwise the board is asked to change
// it and, on the main thread once it has answered: changed, the panel goes and CHANGED shows as
// a toast; refused, the refusal's text by its code (WRONG_PASSWORD for Unauthenticated,
// TOO_MANY_TRIES for Throttled, WEAK_PASSWORD for Invalid, NOT_CHANGED otherwise, and the log).
//
// Export() asks the board for the account's data and writes it as
// <data folder>/exports/account-<YYYY-MM-DD>.json (replacing an export of the same day; the
// file is written beside and renamed, so a failed write leaves the older one whole). Written, a
// toast names the file relative to the data folder (EXPORTED_TO + "exports/…"); failed,
// NOT_EXPORTED (and the log).
//
// OpenDelete() shows `deletePanel` (`deletePassword`, `keepLabel` on the button that chooses
// between removing and keeping the user's stories and comments, `deleteMessage`); removing is
// chosen as it opens. Delete(): an empty password shows ASK_PASSWORD; otherwise the confirm
// dialog asks once more and, confirmed, the board deletes the account: deleted, the panel goes,
// DELETED shows as a toast and, the device being signed out by the board, the app manager
// opens the sign-in screen; refused, the texts by
// code as for ChangePassword (NOT_DELETED otherwise). Close() hides both panels. Nothing is
// sent while another request of this form is under way or nobody is signed in.
// Main thread only.
#pragma once

#include <string>

#include "platform/board/ErrorCode.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class AccountForm : public Behaviour {
 public:
  static constexpr const char* ASK_PASSWORDS = "Enter your current and your new password.";
  static constexpr const char* ASK_PASSWORD = "Enter your password to delete your account.";
  static constexpr const char* WRONG_PASSWORD = "That password is not right.";
  static constexpr const char* TOO_MANY_TRIES = "Too many tries. Please wait and try again.";
  static constexpr const char* WEAK_PASSWORD = "The new password is too short or too long.";
  static constexpr const char* NOT_CHANGED =
      "Your password could not be changed. Please try again.";
  static constexpr const char* CHANGED = "Your password is changed.";
  static constexpr const char* EXPORTED_TO = "Your data is saved in the app's folder as ";
  static constexpr const char* NOT_EXPORTED = "Your data could not be saved. Please try again.";
  static constexpr const char* KEEP_POSTS = "Keep my stories as \"deleted user\"";
  static constexpr const char* REMOVE_POSTS = "Remove my stories and comments";
  static constexpr const char* CONFIRM_DELETE =
      "Delete your account for good? This cannot be undone.";
  static constexpr const char* DELETED = "Your account is deleted.";
  static constexpr const char* NOT_DELETED = "Your account could not be deleted. Please try again.";

  Ref<SceneObject> passwordPanel;
  Ref<TextInput> oldPassword;
  Ref<TextInput> newPassword;
  Ref<TextLabel> passwordMessage;
  Ref<SceneObject> deletePanel;
  Ref<TextInput> deletePassword;
  Ref<TextLabel> keepLabel;
  Ref<TextLabel> deleteMessage;

  void OpenPassword();
  void ChangePassword();
  void Export();
  void OpenDelete();
  void ToggleKeep();
  void Delete();
  void Close();

  static void Describe(SchemaBuilder<AccountForm>& s);

 protected:
  void OnCreated() override;

 private:
  // The text for a refused request: by code, `otherwise` for the codes without their own.
  static const char* Refusal(ErrorCode code, const char* otherwise);
  void SendDelete();

  bool keepPosts_ = false;
  bool sending_ = false;
};

}  // namespace gh
