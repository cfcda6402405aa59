/*
 * Sends three kinds of account request to the BoardAccounts service: password change, data export
 * and deletion. Each looks the service up afresh, gives up if sending_ is set or nobody is signed
 * in, sets sending_, and continues on the main thread through a Ref that is checked before use.
 * Because the three share sending_, one request in flight holds back the other two. Refusals of a
 * password change or a deletion appear in the label of their panel, while the export has no panel
 * and reports by toast. Deletion is split in two, Delete to check and ask, SendDelete to send.
 */
#include "accounts/AccountForm.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "notify/ConfirmDialog.h"
#include "notify/Toaster.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 4;

// Without a Toaster the text is dropped silently, so failures are logged separately before they
// reach this.
void Toast(const std::string& text) {
  if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(text, TOAST_SECONDS);
}

void SetLabel(const Ref<TextLabel>& label, const char* text) {
  if (label) label->SetText(text);
}

void Clear(const Ref<TextInput>& input) {
  if (input) input->SetText("");
}

// A missing input reads as empty text, so the callers' checks treat it like a field left blank.
std::string Text(const Ref<TextInput>& input) {
  return input ? input->text() : std::string();
}

bool SignedIn(const std::shared_ptr<BoardAccounts>& accounts) {
  return accounts && accounts->CurrentUser().has_value();
}

// The export's name inside the data folder: exports/account-YYYY-MM-DD.json (local date).
std::filesystem::path ExportName() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // A date with a four-digit year takes 10 characters and the terminating null, 11 of these 16.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::filesystem::path("exports") / ("account-" + std::string(date) + ".json");
}

// Writes `text` as `file` through a file beside it, so a failed write leaves an older one whole.
bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  // The result is judged by ec, not by the return value, which is also false when the folder
  // already exists.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    Log::Warning("The exports folder " + file.parent_path().string() +
                 " was not made: " + ec.message());
    return false;
  }
  std::filesystem::path partial = file;
  // += appends to the name without a separator, so x.json becomes x.json.partial in the same
  // folder; /= would make a path below the file instead.
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings buffered write errors into the stream's state while they can still be
    // checked; the destructor would swallow them. The inner block then closes the file before it
    // is renamed.
    out.flush();
    if (!out) {
      Log::Warning("The account export " + partial.string() + " was not written");
      std::filesystem::remove(partial, ec);
      return false;
    }
  }
  // The export holds personal data: only its owner may read it.
  std::filesystem::permissions(
      partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    // Logged before the cleanup, because remove reuses ec and would overwrite the reason.
    Log::Warning("The account export " + file.string() + " was not saved: " + ec.message());
    std::filesystem::remove(partial, ec);
    return false;
  }
  return true;
}

}  // namespace

void AccountForm::OnCreated() {
  Close();
}

// The caller passes its own fallback: a code without a case here gives NOT_CHANGED after
// ChangePassword and NOT_DELETED after SendDelete.
const char* AccountForm::Refusal(ErrorCode code, const char* otherwise) {
  switch (code) {
    case ErrorCode::Unauthenticated:
      return WRONG_PASSWORD;
    case ErrorCode::Throttled:
      return TOO_MANY_TRIES;
    case ErrorCode::Invalid:
      return WEAK_PASSWORD;
    default:
      return otherwise;
  }
}

// Only hides the panels: a request under way goes on, and sending_ stays set until its answer
// comes. Both Open methods call this first, so that one panel takes the place of the other.
void AccountForm::Close() {
  if (passwordPanel) passwordPanel->SetActive(false);
  if (deletePanel) deletePanel->SetActive(false);
}

void AccountForm::OpenPassword() {
  Close();
  Clear(oldPassword);
  Clear(newPassword);
  SetLabel(passwordMessage, "");
  if (passwordPanel) passwordPanel->SetActive(true);
}

void AccountForm::ChangePassword() {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  if (sending_ || !SignedIn(accounts)) return;
  const std::string old = Text(oldPassword);
  const std::string fresh = Text(newPassword);
  if (old.empty() || fresh.empty()) return SetLabel(passwordMessage, ASK_PASSWORDS);
  sending_ = true;
  SetLabel(passwordMessage, "");
  Ref<AccountForm> self(this);
  accounts->ChangePassword(old, fresh).ContinueOnMainThread([self](const TaskOutcome<Done>& done) {
    AccountForm* form = self.get();
    if (!form) return;
    // Cleared before the outcome is looked at. If a canceled or failed request returned with it
    // still set, no later request of this form could be sent.
    form->sending_ = false;
    if (done.Canceled()) return;
    if (done.Failed()) {
      Log::Warning("The password was not changed: " + done.message);
      return SetLabel(form->passwordMessage, Refusal(done.code, NOT_CHANGED));
    }
    // Emptied only on success, so after a refusal both texts are still there to correct.
    Clear(form->oldPassword);
    Clear(form->newPassword);
    form->Close();
    Toast(CHANGED);
  });
}

void AccountForm::Export() {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  if (sending_ || !SignedIn(accounts)) return;
  sending_ = true;
  Ref<AccountForm> self(this);
  accounts->ExportAccount().ContinueOnMainThread([self](const TaskOutcome<std::string>& data) {
    AccountForm* form = self.get();
    if (!form) return;
    form->sending_ = false;
    if (data.Canceled()) return;
    if (data.Failed()) {
      Log::Warning("The account's data was not exported: " + data.message);
      return Toast(NOT_EXPORTED);
    }
    // Named once, when the answer arrives, so the file and the toast agree even around midnight: a
    // request sent at 23:59 and answered at 00:01 gets the new day's name.
    const std::filesystem::path name = ExportName();
    // The value is read only here, after the canceled and failed outcomes have returned.
    if (!WriteWhole(Runtime::Get().options().dataDir / name, *data.value))
      return Toast(NOT_EXPORTED);
    Toast(EXPORTED_TO + name.generic_string());
  });
}

void AccountForm::OpenDelete() {
  Close();
  Clear(deletePassword);
  SetLabel(deleteMessage, "");
  // The flag and its label change together, here and in ToggleKeep, so the button shows the choice
  // that SendDelete will pass on.
  keepPosts_ = false;
  SetLabel(keepLabel, REMOVE_POSTS);
  if (deletePanel) deletePanel->SetActive(true);
}

void AccountForm::ToggleKeep() {
  keepPosts_ = !keepPosts_;
  SetLabel(keepLabel, keepPosts_ ? KEEP_POSTS : REMOVE_POSTS);
}

void AccountForm::Delete() {
  if (sending_ || !SignedIn(Runtime::Get().services().Find<BoardAccounts>())) return;
  if (Text(deletePassword).empty()) return SetLabel(deleteMessage, ASK_PASSWORD);
  SetLabel(deleteMessage, "");
  ConfirmDialog* dialog = ConfirmDialog::main();
  if (!dialog) return SendDelete();
  Ref<AccountForm> self(this);
  // sending_ is still false while the dialog waits, so the question itself blocks no other
  // request.
  dialog->Ask(CONFIRM_DELETE, "Delete", [self] {
    if (AccountForm* form = self.get()) form->SendDelete();
  });
}

void AccountForm::SendDelete() {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  // Checked again, because between the question and the confirmation another request may have
  // started or the user may have been signed out.
  if (sending_ || !SignedIn(accounts)) return;
  sending_ = true;
  Ref<AccountForm> self(this);
  // The password and keepPosts_ are read at this moment, not when the dialog was opened.
  accounts->DeleteAccount(Text(deletePassword), keepPosts_)
      .ContinueOnMainThread([self](const TaskOutcome<Done>& done) {
        AccountForm* form = self.get();
        if (!form) return;
        form->sending_ = false;
        if (done.Canceled()) return;
        if (done.Failed()) {
          Log::Warning("The account was not deleted: " + done.message);
          return SetLabel(form->deleteMessage, Refusal(done.code, NOT_DELETED));
        }
        Clear(form->deletePassword);
        form->Close();
        Toast(DELETED);
        // The board has signed this device out: the app manager hears of it and opens the
        // sign-in screen (signing out here as well would open it twice).
      });
}

// SendDelete is left out of the operations, so that what the schema offers is Delete, with its
// password check and its question.
void AccountForm::Describe(SchemaBuilder<AccountForm>& s) {
  s.Field("passwordPanel", &AccountForm::passwordPanel)
      .Field("oldPassword", &AccountForm::oldPassword)
      .Field("newPassword", &AccountForm::newPassword)
      .Field("passwordMessage", &AccountForm::passwordMessage)
      .Field("deletePanel", &AccountForm::deletePanel)
      .Field("deletePassword", &AccountForm::deletePassword)
      .Field("keepLabel", &AccountForm::keepLabel)
      .Field("deleteMessage", &AccountForm::deleteMessage)
      .Operation("OpenPassword", &AccountForm::OpenPassword)
      .Operation("ChangePassword", &AccountForm::ChangePassword)
      .Operation("Export", &AccountForm::Export)
      .Operation("OpenDelete", &AccountForm::OpenDelete)
      .Operation("ToggleKeep", &AccountForm::ToggleKeep)
      .Operation("Delete", &AccountForm::Delete)
      .Operation("Close", &AccountForm::Close);
}

}  // namespace gh
