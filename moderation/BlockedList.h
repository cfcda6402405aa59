// BlockedList: the screen that lists the people the signed-in user blocks, each with a way to
// lift the block.
//
// Each time the screen becomes active it reads users/{me}/blocks and, once the board has
// answered, makes one row from rowTemplate under `content` per blocked author (rowHeight apart,
// the content as tall as the rows): the row's "Name" label shows the name kept on this device
// when they were blocked (ReportForm::NAME_SETTING), or UNKNOWN_NAME; its "Unblock" button
// removes users/{me}/blocks/{authorId} and, once the board has answered, lists again (their
// stories and comments show again from then on) and shows UNBLOCKED as a toast. `empty` is shown
// when nobody is blocked; `problem` shows NOT_READ when the read failed (the reason is logged).
// An answer that comes after the screen was left is dropped. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/board/BoardSnapshot.h"
#include "platform/board/Task.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class BlockedList : public Behaviour {
 public:
  static constexpr const char* UNKNOWN_NAME = "A blocked user";
  static constexpr const char* UNBLOCKED = "Unblocked. Their stories and comments show again.";
  static constexpr const char* NOT_READ = "Your blocked people could not be read.";

  Ref<SceneObject> content;
  SceneTemplate rowTemplate;
  float rowHeight = 150;
  Ref<SceneObject> empty;
  Ref<TextLabel> problem;

  // Reads the blocks again and lists them.
  void Refresh();
  void Unblock(std::string authorId);

  static void Describe(SchemaBuilder<BlockedList>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  void Show(const TaskOutcome<BoardSnapshot>& read);
  void ClearRows();

  std::vector<Ref<SceneObject>> rows_;
  uint64_t opening_ = 0;  // moves on each opening and closing
};

}  // namespace gh
