// ModerationQueue: the moderators' screen that lists the reported stories and comments, each
// with a line of its text, its author, its reasons and how many reported it, and the decision
// taken on it; a row opens the decision form (ModerationForm) for its item.
//
// Each time the screen becomes active it reads `reports` (the board lets only moderators read
// it), then `moderation` (the decisions), then each item's own record, and once all have
// answered makes one row from rowTemplate under `content` per item: items without a decision
// first, then the most reported. The row's "Heading", "Text", "Reports" and "Decision" labels
// show ReportedItem's lines; a row whose texts grow (a larger text size) pushes the rows below
// down. Tapping a row hands its item to `form` and shows `formScreen`. `empty` is shown when
// nothing is reported; `problem` shows NOT_MODERATOR when the board refuses the read
// (ErrorCode::Denied), NOT_READ for any other failure (the reason is logged). An item whose
// record cannot be read is still listed, as gone. Answers that come after the screen was left
// are dropped. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moderation/ReportedItem.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/board/Task.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class ModerationForm;

class ModerationQueue : public Behaviour {
 public:
  static constexpr const char* NOT_MODERATOR = "Only moderators see the reports.";
  static constexpr const char* NOT_READ = "The reports could not be read. Please try again.";

  Ref<SceneObject> content;
  SceneTemplate rowTemplate;
  float rowGap = 20;  // between one row's foot and the next row's top
  Ref<SceneObject> empty;
  Ref<TextLabel> problem;
  Ref<ModerationForm> form;
  Ref<SceneObject> formScreen;

  // Reads the queue again and lists it.
  void Refresh();

  static void Describe(SchemaBuilder<ModerationQueue>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  // Keeps the rows one below the other as their texts grow or shrink.
  void OnEachFrame() override;

 private:
  void ReadDecisions(BoardSnapshot reports);
  void ReadRecords(const BoardSnapshot& reports, const BoardSnapshot& decisions);
  void Failed(const char* what, const TaskOutcome<BoardSnapshot>& read);
  void Show();
  void ClearRows();
  void Place();

  std::vector<ReportedItem> items_;
  size_t unread_ = 0;  // records still to be read
  std::vector<Ref<SceneObject>> rows_;
  uint64_t opening_ = 0;  // moves on each opening, closing and refresh
};

}  // namespace gh
