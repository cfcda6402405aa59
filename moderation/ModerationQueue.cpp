/*
 * Gathers the reported items in stages and lays them out as rows. Refresh() reads the reports,
 * ReadDecisions() the decisions, and ReadRecords() starts one read per item and counts the answers
 * down to Show(), which sorts the items and builds the rows. A failure in the first two stages
 * ends the chain in Failed(); a failed item read costs only that item's details. The stages share
 * opening_: each callback compares the number it was started with and gives up when a refresh or a
 * closing has moved it on.
 */
#include "moderation/ModerationQueue.h"

#include <algorithm>

#include "app/UIManager.h"
#include "moderation/ModerationForm.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/VerticalStack.h"

namespace gh {
namespace {

// A child or label missing from the row template is skipped, so a template may leave one out.
void SetText(SceneObject& row, const char* child, const std::string& text) {
  if (SceneObject* object = row.FindChild(child)) {
    if (auto* label = object->GetComponent<TextLabel>()) label->SetText(text);
  }
}

}  // namespace

void ModerationQueue::OnEnabled() {
  Refresh();
}

void ModerationQueue::OnDisabled() {
  // Makes reads still under way stale, so they cannot build rows on a screen that was left.
  ++opening_;
  ClearRows();
}

void ModerationQueue::ClearRows() {
  for (Ref<SceneObject>& row : rows_) {
    // A row may already have been destroyed elsewhere, in which case its reference is empty.
    if (row) row->Destroy();
  }
  rows_.clear();
}

// Touches only the message: rows listed before a failed refresh stay up.
void ModerationQueue::Failed(const char* what, const TaskOutcome<BoardSnapshot>& read) {
  Log::Warning(std::string("The moderators' queue could not read ") + what + ": " + read.message);
  if (problem) problem->SetText(read.code == ErrorCode::Denied ? NOT_MODERATOR : NOT_READ);
}

void ModerationQueue::Refresh() {
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (!database) return;
  // For example, a first opening takes 1 and a refresh during its reads takes 2; a late answer
  // carrying 1 no longer matches and is dropped.
  const uint64_t opening = ++opening_;
  Ref<ModerationQueue> self(this);
  database->Root().Child("reports").ReadOnce().ContinueOnMainThread(
      [self, opening](const TaskOutcome<BoardSnapshot>& read) {
        ModerationQueue* queue = self.get();
        if (!queue || queue->opening_ != opening || read.Canceled()) return;
        if (read.Failed()) return queue->Failed("the reports", read);
        queue->ReadDecisions(*read.value);
      });
}

// Takes the reports by value because the callback needs them after this call has returned.
void ModerationQueue::ReadDecisions(BoardSnapshot reports) {
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (!database) return;
  // Copied without being raised: this is a later stage of the same refresh, not a new one.
  const uint64_t opening = opening_;
  Ref<ModerationQueue> self(this);
  database->Root()
      .Child("moderation")
      .ReadOnce()
      .ContinueOnMainThread([self, opening, reports](const TaskOutcome<BoardSnapshot>& read) {
        ModerationQueue* queue = self.get();
        if (!queue || queue->opening_ != opening || read.Canceled()) return;
        if (read.Failed()) return queue->Failed("the decisions", read);
        queue->ReadRecords(reports, *read.value);
      });
}

void ModerationQueue::ReadRecords(const BoardSnapshot& reports, const BoardSnapshot& decisions) {
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (!database) return;
  items_.clear();
  for (const BoardSnapshot& item : reports.Children()) {
    items_.push_back(ReportedItem::FromReports(item, decisions.Child(item.Key())));
  }
  // Set to the full count before any read starts, so no early answer can bring it to 0 while
  // others are still to be asked for.
  unread_ = items_.size();
  // Without items no callback would ever run, so the empty list has to be shown from here.
  if (unread_ == 0) return Show();
  const uint64_t opening = opening_;
  Ref<ModerationQueue> self(this);
  // Callbacks keep the index, which stays valid because items_ is not sorted until Show(), after
  // the last answer; a newer refresh that refills it has changed opening_.
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string path = items_[i].RecordPath();
    database->Root().Child(path).ReadOnce().ContinueOnMainThread(
        [self, opening, i, path](const TaskOutcome<BoardSnapshot>& read) {
          ModerationQueue* queue = self.get();
          if (!queue || queue->opening_ != opening || read.Canceled()) return;
          if (read.Succeeded()) {
            queue->items_[i].TakeRecord(*read.value);
          } else {
            Log::Warning("The reported record " + path + " could not be read: " + read.message);
          }
          // A failed read counts as well. With three items the count goes 2, 1, 0 in whatever
          // order the answers come, and the last one shows the list.
          if (--queue->unread_ == 0) queue->Show();
        });
  }
}

void ModerationQueue::Show() {
  ClearRows();
  if (problem) problem->SetText("");
  // Undecided items with 2 and 5 reporters and a decided one with 9 come out as 5, 2, 9. Equal
  // items keep the order in which the reports listed them.
  std::stable_sort(items_.begin(), items_.end(), [](const ReportedItem& a, const ReportedItem& b) {
    if (a.Decided() != b.Decided()) return !a.Decided();
    return a.reporters > b.reporters;
  });
  // Set before the check below, so the notice is right even when no rows can be made.
  if (empty) empty->SetActive(items_.empty());
  if (!content || !rowTemplate) return;
  for (const ReportedItem& item : items_) {
    SceneObject* row = rowTemplate.Instantiate(content.get());
    if (!row) break;
    rows_.emplace_back(row);
    SetText(*row, "Heading", item.Heading());
    SetText(*row, "Text", item.Line());
    SetText(*row, "Reports", item.ReportsLine());
    SetText(*row, "Decision", item.DecisionLine());
    if (auto* button = row->GetComponent<Button>()) {
      // The listener holds its own copy of the item, as items_ is cleared and refilled by a later
      // refresh.
      button->onClick.AddListener(this, [this, item] {
        if (form) form->Open(item);
        if (UIManager* ui = UIManager::instance(); ui && formScreen) ui->ToggleScreen(formScreen);
      });
    }
  }
  // Places the rows at once instead of leaving them at the template's position until the next
  // frame.
  Place();
}

void ModerationQueue::OnEachFrame() {
  if (!rows_.empty()) Place();
}

// Stacks the rows downwards, so positions are negative. With a gap of 20, rows of 100 and 60 land
// at 0 and -120, and the content becomes 200 high, counting a gap after the last row.
void ModerationQueue::Place() {
  float y = 0;
  for (const Ref<SceneObject>& row : rows_) {
    LayoutRect* rect = row ? row->GetComponent<LayoutRect>() : nullptr;
    if (!rect) continue;
    // Applied before size.y is read, so that the rows below are placed by the height it leaves.
    if (auto* stack = row->GetComponent<VerticalStack>()) stack->Apply();
    // Runs every frame, so positions are written only when they change.
    if (rect->position.y != -y) rect->position.y = -y;
    y += rect->size.y + rowGap;
  }
  LayoutRect* rect = content ? content->GetComponent<LayoutRect>() : nullptr;
  if (rect && rect->size.y != y) rect->size.y = y;
}

void ModerationQueue::Describe(SchemaBuilder<ModerationQueue>& s) {
  s.Field("content", &ModerationQueue::content)
      .Field("rowTemplate", &ModerationQueue::rowTemplate)
      .Field("rowGap", &ModerationQueue::rowGap)
      .Field("empty", &ModerationQueue::empty)
      .Field("problem", &ModerationQueue::problem)
      .Field("form", &ModerationQueue::form)
      .Field("formScreen", &ModerationQueue::formScreen)
      .Operation("Refresh", &ModerationQueue::Refresh);
}

}  // namespace gh
