/*
 * Shows the signed-in user's blocks as rows and lifts a block on request. Opening the screen
 * starts a read, whose answer arrives later on the main thread and is turned into rows by Show; a
 * lifted block leads back to Refresh, so the rows come from what the board answers and are not
 * edited in place. The counter opening_ ties an answer to the opening that asked for it, and rows_
 * holds the rows to destroy before the next listing or on closing.
 */
#include "moderation/BlockedList.h"

#include "app/AppManager.h"
#include "moderation/ReportForm.h"
#include "notify/Toaster.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 3;

// Empty both when there is no AppManager and when its userId is empty; callers take either as
// nobody signed in.
std::string SignedInUser() {
  const AppManager* app = AppManager::instance();
  return app ? app->userId : std::string();
}

}  // namespace

void BlockedList::OnEnabled() {
  // Counting before the read gives it a number of its own. A read begun in opening 1 is dropped if
  // the screen was closed (2) and opened again (3) before the answer came, even though the screen
  // is active.
  ++opening_;
  Refresh();
}

void BlockedList::OnDisabled() {
  ++opening_;
  ClearRows();
}

void BlockedList::ClearRows() {
  for (Ref<SceneObject>& row : rows_) {
    if (row) row->Destroy();
  }
  rows_.clear();
}

void BlockedList::Refresh() {
  const std::string me = SignedInUser();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (me.empty() || !database) return;
  // The continuation holds a Ref instead of a bare pointer, because the component may be gone when
  // the board answers; get() is tested before use.
  Ref<BlockedList> self(this);
  const uint64_t opening = opening_;
  database->Root().Child("users").Child(me).Child("blocks").ReadOnce()
      .ContinueOnMainThread([self, opening](const TaskOutcome<BoardSnapshot>& read) {
        BlockedList* list = self.get();
        if (list && list->opening_ == opening) list->Show(read);
      });
}

void BlockedList::Show(const TaskOutcome<BoardSnapshot>& read) {
  // Clearing comes before the outcome is looked at, so a second answer within one opening replaces
  // the rows instead of adding to them, and a failed read leaves no old rows beside the message.
  ClearRows();
  if (read.Canceled()) return;
  if (read.Failed()) {
    Log::Warning("The blocked people could not be read: " + read.message);
    if (problem) problem->SetText(NOT_READ);
    return;
  }
  if (problem) problem->SetText("");
  const std::vector<BoardSnapshot> blocks = read.value->Children();
  if (empty) empty->SetActive(blocks.empty());
  if (!content || !rowTemplate) return;
  SettingsStore& settings = Runtime::Get().settings();
  float y = 0;
  for (const BoardSnapshot& block : blocks) {
    SceneObject* row = rowTemplate.Instantiate(content.get());
    // The rows made so far stay, and the content height below is set to match them.
    if (!row) break;
    rows_.emplace_back(row);
    // Rows go downwards as y grows: with a rowHeight of 150, three rows sit at 0, -150 and -300,
    // and the content becomes 450 tall.
    if (auto* rect = row->GetComponent<LayoutRect>()) rect->position.y = -y;
    y += rowHeight;
    std::string name = settings.GetString(std::string(ReportForm::NAME_SETTING) + block.Key());
    if (SceneObject* label = row->FindChild("Name")) {
      if (auto* text = label->GetComponent<TextLabel>())
        text->SetText(name.empty() ? UNKNOWN_NAME : name);
    }
    if (SceneObject* unblock = row->FindChild("Unblock")) {
      // The key is copied into the listener because block lasts only for this turn of the loop,
      // while the button is pressed later.
      if (auto* button = unblock->GetComponent<Button>())
        button->onClick.AddListener(this, [this, id = block.Key()] { Unblock(id); });
    }
  }
  if (auto* rect = content->GetComponent<LayoutRect>()) rect->size.y = y;
}

void BlockedList::Unblock(std::string authorId) {
  const std::string me = SignedInUser();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (me.empty() || !database || authorId.empty()) return;
  Ref<BlockedList> self(this);
  database->Root().Child("users").Child(me).Child("blocks").Child(authorId).Remove()
      .ContinueOnMainThread([self, authorId](const TaskOutcome<Done>& removed) {
        BlockedList* list = self.get();
        if (!list || removed.Canceled()) return;
        // On failure the rows are left as they are, so the same button can be pressed again.
        if (removed.Failed()) {
          Log::Warning("The block of " + authorId + " was not lifted: " + removed.message);
          if (list->problem) list->problem->SetText(removed.message);
          return;
        }
        if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(UNBLOCKED, TOAST_SECONDS);
        list->Refresh();
      });
}

void BlockedList::Describe(SchemaBuilder<BlockedList>& s) {
  s.Field("content", &BlockedList::content)
      .Field("rowTemplate", &BlockedList::rowTemplate)
      .Field("rowHeight", &BlockedList::rowHeight)
      .Field("empty", &BlockedList::empty)
      .Field("problem", &BlockedList::problem)
      .Operation("Refresh", &BlockedList::Refresh)
      .Operation("Unblock", &BlockedList::Unblock);
}

}  // namespace gh
