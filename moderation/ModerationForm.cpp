/*
 * Turns a moderator's choice about one reported item into a write on the board and shows how it
 * ended. Open() must come first, because the actions work on item_ and send nothing while its id
 * is empty. Hide, Restore, Delete and Suspend pass through Reason(), which also turns them away
 * while sending_ is set. The write sets sending_, and its answer clears it in Answered(), which
 * ends in Finished() or in a message. Deleting chains two writes, the decision and then the
 * removal, under one sending_.
 */
#include "moderation/ModerationForm.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/UIManager.h"
#include "notify/ConfirmDialog.h"
#include "notify/Toaster.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 3;
// The LL makes the product 64-bit, and with it the sum in Suspend(): 30 days are 2,592,000,000 ms,
// more than a 32-bit int holds.
constexpr int64_t DAY_MS = 24LL * 60 * 60 * 1000;

// Uses the wall clock, since the times are stored on the board as points in calendar time and must
// mean the same after a restart.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetLabel(const Ref<TextLabel>& label, const std::string& text) {
  if (label) label->SetText(text);
}

}  // namespace

// Asks the accounts service on each call instead of keeping the id, so signing out while the form
// is open takes effect at the next action.
std::string ModerationForm::Me() {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  std::optional<BoardUser> user = accounts ? accounts->CurrentUser() : std::nullopt;
  return user ? user->userId : std::string();
}

std::string ModerationForm::LengthText(int days) {
  return "Suspend for " + std::to_string(days) + (days == 1 ? " day" : " days");
}

void ModerationForm::Say(const char* text) {
  SetLabel(message, text);
}

void ModerationForm::Open(ReportedItem item) {
  item_ = std::move(item);
  SetLabel(heading, item_.Heading());
  SetLabel(itemText, item_.Line());
  SetLabel(reports, item_.ReportsLine());
  SetLabel(decision, item_.DecisionLine());
  if (reason) reason->SetText("");
  Say("");
  // The index goes back to 0 before the label is written from it, so the label and the length
  // Suspend() will use agree.
  length_ = 0;
  SetLabel(lengthLabel, LengthText(LENGTH_DAYS[length_]));
  // An item without an author id has nobody to suspend, so it counts like the moderator's own.
  const bool othersItem = !item_.authorId.empty() && item_.authorId != Me();
  if (lengthButton) lengthButton->SetActive(othersItem);
  if (suspendButton) suspendButton->SetActive(othersItem);
}

// The gate for the actions. Sending, signed out or no item returns empty silently; only a blank
// text asks for a reason. A text of spaces and line breaks counts as blank, while " spam " is
// returned as typed, spaces included.
std::string ModerationForm::Reason() {
  if (sending_ || Me().empty() || item_.itemId.empty()) return {};
  std::string why = reason ? reason->text() : std::string();
  if (why.find_first_not_of(" \t\r\n") == std::string::npos) {
    Say(ASK_REASON);
    return {};
  }
  return why;
}

std::string ModerationForm::DecisionRecord(const char* state, const std::string& why) const {
  Json record = Json::MakeObject();
  record.Set("state", std::string(state));
  record.Set("story", item_.storyId);
  record.Set("why", why);
  record.Set("by", Me());
  // Seconds here, by whole division (1,700,000,000,999 ms gives 1,700,000,000), whereas a
  // suspension's untilMs stays in milliseconds.
  record.Set("at", NowMs() / 1000);
  return record.Dump();
}

void ModerationForm::Hide() {
  Decide("hidden", HIDDEN);
}

void ModerationForm::Restore() {
  Decide("restored", RESTORED);
}

std::optional<Task<Done>> ModerationForm::SendDecision(const char* state) {
  // Must be read before sending_ is set below, because Reason() returns empty from then on.
  const std::string why = Reason();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (why.empty() || !database) return std::nullopt;
  sending_ = true;
  Say("");
  return database->Root()
      .Child("moderation")
      .Child(item_.itemId)
      .SetJson(DecisionRecord(state, why));
}

// `done` is held as a bare pointer until the board answers, so pass text that lives on, such as
// the class's constants.
void ModerationForm::Decide(const char* state, const char* done) {
  std::optional<Task<Done>> sent = SendDecision(state);
  if (!sent) return;
  Ref<ModerationForm> self(this);
  sent->ContinueOnMainThread([self, done](const TaskOutcome<Done>& written) {
    // The form may have been destroyed while the write was under way, so the reference is checked
    // before use.
    if (ModerationForm* form = self.get()) form->Answered(written, done);
  });
}

void ModerationForm::Delete() {
  // Checked before the dialog, so that nobody confirms a deletion that would then be turned down
  // for lack of a reason. SendDelete() reads the reason again after the confirmation.
  if (Reason().empty()) return;
  ConfirmDialog* dialog = ConfirmDialog::main();
  if (!dialog) return SendDelete();
  Ref<ModerationForm> self(this);
  dialog->Ask(item_.IsComment() ? "Delete this comment for good?" : "Delete this story for good?",
              "Delete", [self] {
                if (ModerationForm* form = self.get()) form->SendDelete();
              });
}

void ModerationForm::SendDelete() {
  // Taken now because Open() can replace item_ before the first answer arrives, and the removal
  // must still hit the item that was confirmed.
  const std::string path = item_.RecordPath();
  // The decision first, so the board's log of the removal carries why.
  std::optional<Task<Done>> sent = SendDecision("deleted");
  if (!sent) return;
  Ref<ModerationForm> self(this);
  sent->ContinueOnMainThread([self, path](const TaskOutcome<Done>& written) {
    ModerationForm* form = self.get();
    if (!form) return;
    std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
    // If the decision was not written, nothing is removed: the record stays and the moderator sees
    // why.
    if (!written.Succeeded()) return form->Answered(written, DELETED);
    if (!database) {
      form->sending_ = false;
      return;
    }
    // sending_ is still true from the decision's write, so no other action can slip in between the
    // two steps.
    database->Root().Child(path).Remove().ContinueOnMainThread(
        [self](const TaskOutcome<Done>& removed) {
          // Looked up afresh, since the form can also vanish between the first answer and the
          // second.
          ModerationForm* form = self.get();
          if (!form) return;
          // Removed by someone else meanwhile: what the moderator asked for holds.
          if (removed.Failed() && removed.code == ErrorCode::NotFound)
            return form->Finished(DELETED);
          form->Answered(removed, DELETED);
        });
  });
}

void ModerationForm::ChooseLength() {
  // Wraps round: the index goes 0, 1, 2, 0, so the label offers 1, 7, 30 and then 1 day again.
  length_ = (length_ + 1) % LENGTH_DAYS.size();
  SetLabel(lengthLabel, LengthText(LENGTH_DAYS[length_]));
}

void ModerationForm::Suspend() {
  const std::string why = Reason();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  // Repeats the test that hides the button in Open(), because Suspend is also registered as an
  // operation in Describe() and must hold the rule itself.
  if (why.empty() || !database || item_.authorId.empty() || item_.authorId == Me()) return;
  Json record = Json::MakeObject();
  // With length_ at 1 this is now plus 7 × 86,400,000 = 604,800,000 ms.
  record.Set("untilMs", NowMs() + LENGTH_DAYS[length_] * DAY_MS);
  record.Set("why", why);
  record.Set("by", Me());
  sending_ = true;
  Say("");
  Ref<ModerationForm> self(this);
  database->Root()
      .Child("suspensions")
      .Child(item_.authorId)
      .SetJson(record.Dump())
      .ContinueOnMainThread([self](const TaskOutcome<Done>& written) {
        if (ModerationForm* form = self.get()) form->Answered(written, SUSPENDED);
      });
}

void ModerationForm::Answered(const TaskOutcome<Done>& written, const char* done) {
  // Cleared ahead of the early returns, so a canceled or refused write leaves the form usable. The
  // typed reason is not touched and can be sent again.
  sending_ = false;
  if (written.Canceled()) return;
  if (written.Failed()) {
    Log::Warning("The moderators' action on " + item_.itemId + " was refused: " + written.message);
    return Say(written.code == ErrorCode::Denied     ? NOT_MODERATOR
               : written.code == ErrorCode::NotFound ? GONE
                                                     : NOT_SAVED);
  }
  Finished(done);
}

void ModerationForm::Finished(const char* done) {
  // Needed here too: a removal answered with NotFound comes straight to this method without
  // passing Answered().
  sending_ = false;
  if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(done, TOAST_SECONDS);
  if (UIManager* ui = UIManager::instance(); ui && queueScreen) ui->ToggleScreen(queueScreen);
}

// Open() is not listed as an operation; ModerationQueue calls it directly with the tapped item.
void ModerationForm::Describe(SchemaBuilder<ModerationForm>& s) {
  s.Field("heading", &ModerationForm::heading)
      .Field("itemText", &ModerationForm::itemText)
      .Field("reports", &ModerationForm::reports)
      .Field("decision", &ModerationForm::decision)
      .Field("reason", &ModerationForm::reason)
      .Field("message", &ModerationForm::message)
      .Field("lengthButton", &ModerationForm::lengthButton)
      .Field("lengthLabel", &ModerationForm::lengthLabel)
      .Field("suspendButton", &ModerationForm::suspendButton)
      .Field("queueScreen", &ModerationForm::queueScreen)
      .Operation("Hide", &ModerationForm::Hide)
      .Operation("Restore", &ModerationForm::Restore)
      .Operation("Delete", &ModerationForm::Delete)
      .Operation("ChooseLength", &ModerationForm::ChooseLength)
      .Operation("Suspend", &ModerationForm::Suspend);
}

}  // namespace gh
