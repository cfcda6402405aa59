// PasswordResetForm: "Forgot password?" on the sign-in screen: a code mailed to the account's
// address sets a new password.
//
// As it is created it asks the accounts service whether the board can mail codes
// (BoardAccounts::ResetAvailable); `forgotButton` is shown only once it says so (hidden while
// it has not answered, and when it says no or fails). Open() (the button) shows `panel` (a dim
// that takes every tap behind it) with `emailCard` (`email`, `message` and the send button).
// Send(): an empty address shows ASK_EMAIL and sends nothing; otherwise the board is asked to
// mail a code and, answered: `emailCard` gives way to `codeCard` (`code`, `newPassword`,
// `codeMessage` and the button that sets it) with the board's own text (the same whether or
// not the address has an account) in `codeMessage`; failed, the refusal by its code in
// `message` (AccountForm::TOO_MANY_TRIES for Throttled, NOT_SENT otherwise, and the log).
// SetPassword(): empty code or password shows ASK_CODE in `codeMessage`; otherwise the board
// checks the code and sets the password: set, the panel goes and DONE shows as a toast (every
// session of the account has ended; the user signs in with the new one); refused, in
// `codeMessage`, WRONG_CODE for Unauthenticated, AccountForm::WEAK_PASSWORD for Invalid,
// AccountForm::TOO_MANY_TRIES for Throttled, NOT_SET otherwise. Close() hides the panel.
// Nothing is sent while an earlier request of this form is under way. Main thread only.
#pragma once

#include <memory>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class PasswordResetForm : public Behaviour {
 public:
  static constexpr const char* ASK_EMAIL = "Enter the e-mail address of your account.";
  static constexpr const char* ASK_CODE = "Enter the code from the e-mail and a new password.";
  static constexpr const char* NOT_SENT = "No code could be sent. Please try again later.";
  static constexpr const char* WRONG_CODE = "That code is not right or has run out.";
  static constexpr const char* NOT_SET = "Your password could not be set. Please try again.";
  static constexpr const char* DONE = "Your password is set. Sign in with the new one.";

  Ref<SceneObject> forgotButton;
  Ref<SceneObject> panel;
  Ref<SceneObject> emailCard;
  Ref<TextInput> email;
  Ref<TextLabel> message;
  Ref<SceneObject> codeCard;
  Ref<TextInput> code;
  Ref<TextInput> newPassword;
  Ref<TextLabel> codeMessage;

  void Open();
  void Send();
  void SetPassword();
  void Close();

  static void Describe(SchemaBuilder<PasswordResetForm>& s);

 protected:
  void OnCreated() override;

 private:
  static void Say(const Ref<TextLabel>& label, const char* text);

  bool sending_ = false;
};

}  // namespace gh
