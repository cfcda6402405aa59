/*
 * Sends a report or a block for the item last handed to Open(). Both actions ask Reporter() for
 * the user's id, which is empty when the user may not act, and both share sending_, so one write
 * is under way at a time. A failed write leaves the panel open with a message; a successful one
 * closes it and shows a toast. Other code reaches the form through instance(), which is filled
 * from OnCreated() on.
 */
#include "moderation/ReportForm.h"

#include <chrono>
#include <cstdint>

#include "app/UIManager.h"
#include "notify/Toaster.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"
#include "stories/StoryView.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 3;

// A static inside the function is built on first use, so it does not depend on the order in which
// files set up their globals.
Ref<ReportForm>& Shared() {
  static Ref<ReportForm> shared;
  return shared;
}

void Toast(const char* text) {
  if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(text, TOAST_SECONDS);
}

}  // namespace

ReportForm* ReportForm::instance() { return Shared().get(); }

void ReportForm::OnCreated() {
  Shared() = Ref<ReportForm>(this);
  if (panel) panel->SetActive(false);
}

void ReportForm::OnDestroyed() {
  // Cleared only by the form it points to: if a newer form has registered meanwhile, the old one's
  // end must not remove it.
  if (Shared().get() == this) Shared() = nullptr;
}

// Gives an id only when someone is signed in, the target's author is known and the two differ. It
// reads target_, so the answer changes with each Open().
std::string ReportForm::Reporter() const {
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  std::optional<BoardUser> user = accounts ? accounts->CurrentUser() : std::nullopt;
  if (!user || target_.authorId.empty() || user->userId == target_.authorId) return {};
  return user->userId;
}

void ReportForm::Say(const char* text) {
  if (message) message->SetText(text);
}

void ReportForm::Open(Target target) {
  // Stored before the check, because Reporter() judges the author in target_.
  target_ = std::move(target);
  if (Reporter().empty() || target_.storyId.empty()) return;
  if (heading)
    heading->SetText(target_.commentId.empty() ? "Report this story" : "Report this comment");
  Say("");
  if (panel) panel->SetActive(true);
}

void ReportForm::Close() {
  if (panel) panel->SetActive(false);
}

void ReportForm::Report(std::string reason) {
  const std::string me = Reporter();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (sending_ || me.empty() || !database) return;
  // Comments and stories share one level under reports, keyed by the comment's id if there is one
  // and otherwise by the story's.
  const std::string item = target_.commentId.empty() ? target_.storyId : target_.commentId;
  Json report = Json::MakeObject();
  report.Set("reason", reason);
  report.Set("story", target_.storyId);
  report.Set("comment", target_.commentId);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  report.Set("timestamp",
             static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  sending_ = true;
  Ref<ReportForm> self(this);
  // The user's id is the last key, so a second report of the same item by the same user goes to
  // the same place. A refusal with Denied is therefore told as already reported.
  database->Root().Child("reports").Child(item).Child(me).SetJson(report.Dump())
      .ContinueOnMainThread([self, item](const TaskOutcome<Done>& written) {
        ReportForm* form = self.get();
        if (!form) return;
        // Cleared before the outcome is looked at, so a canceled or failed report can be tried
        // again.
        form->sending_ = false;
        if (written.Canceled()) return;
        if (written.Failed()) {
          Log::Warning("The report of " + item + " was not written: " + written.message);
          return form->Say(written.code == ErrorCode::Denied ? ALREADY_REPORTED : NOT_SENT);
        }
        form->Close();
        Toast(REPORTED);
      });
}

void ReportForm::Block() {
  const std::string me = Reporter();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (sending_ || me.empty() || !database) return;
  sending_ = true;
  // A copy, since Open() may put another item in target_ before the answer comes; the name and the
  // screens below must follow the author who was blocked.
  const Target target = target_;
  Ref<ReportForm> self(this);
  database->Root().Child("users").Child(me).Child("blocks").Child(target.authorId).SetFlag(true)
      .ContinueOnMainThread([self, target](const TaskOutcome<Done>& written) {
        ReportForm* form = self.get();
        if (!form) return;
        form->sending_ = false;
        if (written.Canceled()) return;
        if (written.Failed()) {
          Log::Warning("The block of " + target.authorId + " was not written: " + written.message);
          return form->Say(NOT_BLOCKED);
        }
        SettingsStore& settings = Runtime::Get().settings();
        // The board holds just a flag under the author's id, so the name is kept in the local
        // settings, under NAME_SETTING followed by that id.
        settings.SetString(std::string(NAME_SETTING) + target.authorId, target.authorName);
        // Only logged: the block is already on the board, so a name that could not be saved does
        // not undo it or stop the steps below.
        if (Status saved = settings.Save(); !saved)
          Log::Warning("The name of a blocked author was not kept: " + saved.message());
        form->Close();
        Toast(BLOCKED);
        // What is shown of them goes: the comments are read again (the board leaves theirs out).
        StoryView* view = StoryView::instance();
        if (view && !target.commentId.empty()) view->ReloadComments();
        // Their story itself goes: back to the feed, which is read again.
        UIManager* ui = UIManager::instance();
        if (ui && target.commentId.empty()) {
          ui->GoBack();
          ui->ExitStoryView();
        }
      });
}

// Open() is left out of the operations, as it takes a Target; ReportButton calls it through
// instance().
void ReportForm::Describe(SchemaBuilder<ReportForm>& s) {
  s.Field("panel", &ReportForm::panel)
      .Field("heading", &ReportForm::heading)
      .Field("message", &ReportForm::message)
      .Operation("Report", &ReportForm::Report)
      .Operation("Block", &ReportForm::Block)
      .Operation("Close", &ReportForm::Close);
}

}  // namespace gh
