/*
 * Resets a forgotten password in two steps that share one panel: Send requests a code, and
 * SetPassword returns that code with a new password. A successful Send is what swaps emailCard for
 * codeCard, and Open goes back to the first step. The address is not stored between the steps but
 * read again from its input. Both requests share sending_, and their continuations check a Ref to
 * the form before they touch it.
 */
#include "accounts/PasswordResetForm.h"

#include <cstdint>
#include <string>
#include "accounts/AccountForm.h"

#include "notify/Toaster.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 4;

std::string Text(const Ref<TextInput>& input) {
  return input ? input->text() : std::string();
}

void Show(const Ref<SceneObject>& object, bool shown) {
  if (object) object->SetActive(shown);
}

}  // namespace

void PasswordResetForm::OnCreated() {
  // Hidden before the service is asked, so the button cannot show before the answer. Without a
  // service it simply stays hidden.
  Show(forgotButton, false);
  Show(panel, false);
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  if (!accounts) return;
  Ref<PasswordResetForm> self(this);
  // This question leaves sending_ alone, so it does not hold back Send.
  accounts->ResetAvailable().ContinueOnMainThread([self](const TaskOutcome<bool>& available) {
    PasswordResetForm* form = self.get();
    if (!form || available.Canceled()) return;
    if (available.Failed()) {
      Log::Warning("Whether the board resets passwords is not known: " + available.message);
      return;
    }
    Show(form->forgotButton, *available.value);
  });
}

void PasswordResetForm::Say(const Ref<TextLabel>& label, const char* text) {
  if (label) label->SetText(text);
}

// Empties the code and the new password but leaves the address, so it need not be typed again on a
// second try.
void PasswordResetForm::Open() {
  for (const Ref<TextInput>* input : {&code, &newPassword})
    if (*input) (*input)->SetText("");
  Say(message, "");
  // Resets the cards as well, because the panel may have been closed while the code card was
  // showing.
  Show(codeCard, false);
  Show(emailCard, true);
  Show(panel, true);
}

// Does not stop a request. An answer to Send that comes later still swaps the cards inside the
// hidden panel, and the next Open puts them back.
void PasswordResetForm::Close() {
  Show(panel, false);
}

void PasswordResetForm::Send() {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  // Unlike AccountForm, this asks for no signed-in user, since the form serves people who cannot
  // sign in.
  if (sending_ || !accounts) return;
  const std::string address = Text(email);
  if (address.empty()) return Say(message, ASK_EMAIL);
  sending_ = true;
  Say(message, "");
  Ref<PasswordResetForm> self(this);
  accounts->RequestReset(address).ContinueOnMainThread(
      [self](const TaskOutcome<std::string>& sent) {
        PasswordResetForm* form = self.get();
        if (!form) return;
        // Cleared ahead of the early returns, so the user can try again after a canceled or failed
        // request.
        form->sending_ = false;
        if (sent.Canceled()) return;
        if (sent.Failed()) {
          Log::Warning("No reset code was sent: " + sent.message);
          return Say(form->message,
                     sent.code == ErrorCode::Throttled ? AccountForm::TOO_MANY_TRIES : NOT_SENT);
        }
        // The text is set before the card appears, so an older message is not seen on it.
        Say(form->codeMessage, sent.value->c_str());
        Show(form->emailCard, false);
        Show(form->codeCard, true);
      });
}

void PasswordResetForm::SetPassword() {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  if (sending_ || !accounts) return;
  const std::string given = Text(code);
  const std::string fresh = Text(newPassword);
  if (given.empty() || fresh.empty()) return Say(codeMessage, ASK_CODE);
  sending_ = true;
  Say(codeMessage, "");
  Ref<PasswordResetForm> self(this);
  // The address comes from the input on the card that Send has hidden, which still holds its text.
  accounts->ConfirmReset(Text(email), given, fresh)
      .ContinueOnMainThread([self](const TaskOutcome<Done>& set) {
        PasswordResetForm* form = self.get();
        if (!form) return;
        form->sending_ = false;
        if (set.Canceled()) return;
        if (set.Failed()) {
          Log::Warning("The password was not reset: " + set.message);
          // Has its own mapping because Unauthenticated means a wrong code here, whereas
          // AccountForm::Refusal turns it into a wrong password. Each case returns, so none falls
          // through.
          switch (set.code) {
            case ErrorCode::Unauthenticated:
              return Say(form->codeMessage, WRONG_CODE);
            case ErrorCode::Invalid:
              return Say(form->codeMessage, AccountForm::WEAK_PASSWORD);
            case ErrorCode::Throttled:
              return Say(form->codeMessage, AccountForm::TOO_MANY_TRIES);
            default:
              return Say(form->codeMessage, NOT_SET);
          }
        }
        form->Close();
        if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(DONE, TOAST_SECONDS);
      });
}

void PasswordResetForm::Describe(SchemaBuilder<PasswordResetForm>& s) {
  s.Field("forgotButton", &PasswordResetForm::forgotButton)
      .Field("panel", &PasswordResetForm::panel)
      .Field("emailCard", &PasswordResetForm::emailCard)
      .Field("email", &PasswordResetForm::email)
      .Field("message", &PasswordResetForm::message)
      .Field("codeCard", &PasswordResetForm::codeCard)
      .Field("code", &PasswordResetForm::code)
      .Field("newPassword", &PasswordResetForm::newPassword)
      .Field("codeMessage", &PasswordResetForm::codeMessage)
      .Operation("Open", &PasswordResetForm::Open)
      .Operation("Send", &PasswordResetForm::Send)
      .Operation("SetPassword", &PasswordResetForm::SetPassword)
      .Operation("Close", &PasswordResetForm::Close);
}

}  // namespace gh
