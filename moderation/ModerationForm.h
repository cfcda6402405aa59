// ModerationForm: the moderator's decision on one reported story or comment: hide it, restore
// it or delete it, with a reason kept in the decision; or suspend its author for a time.
//
// Open(item) shows the item (`heading`, `itemText`, `reports`, `decision`) with `reason` and
// `message` emptied and the first suspension length chosen; `suspendButton` and `lengthButton`
// are shown only when someone else wrote the item. Every action needs a reason: an empty one
// shows ASK_REASON and nothing is sent.
// Hide() / Restore() write moderation/{itemId} = {"state","story","why","by","at"} ("at" in
// seconds since 1970). Delete() asks the confirm dialog once more and, confirmed, writes the
// decision "deleted" and then removes the item's record (one already gone counts as removed).
// ChooseLength() steps through LENGTH_DAYS, shown on `lengthLabel`; Suspend() writes
// suspensions/{authorId} = {"untilMs","why","by"} for the chosen length from now.
// Once the board has answered: written, a toast says what was done and `queueScreen` is shown
// again (it reads the queue afresh); refused, `message` says why by the code (NOT_MODERATOR for
// ErrorCode::Denied, GONE for NotFound, NOT_SAVED otherwise, and the log). Nothing is sent
// while another action is under way or nobody is signed in. Main thread only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "moderation/ReportedItem.h"
#include "platform/board/ErrorCode.h"
#include "platform/board/Task.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class ModerationForm : public Behaviour {
 public:
  static constexpr const char* ASK_REASON = "Write the reason first. It is kept with the decision.";
  static constexpr const char* NOT_MODERATOR = "Only moderators can do this.";
  static constexpr const char* GONE = "This story or comment is no longer on the board.";
  static constexpr const char* NOT_SAVED = "That could not be saved. Please try again.";
  static constexpr const char* HIDDEN = "Hidden from everyone but its author.";
  static constexpr const char* RESTORED = "Restored. Everyone sees it again.";
  static constexpr const char* DELETED = "Deleted.";
  static constexpr const char* SUSPENDED = "The author is suspended.";
  static constexpr std::array<int, 3> LENGTH_DAYS = {1, 7, 30};

  Ref<TextLabel> heading;
  Ref<TextLabel> itemText;
  Ref<TextLabel> reports;
  Ref<TextLabel> decision;
  Ref<TextInput> reason;
  Ref<TextLabel> message;
  Ref<SceneObject> lengthButton;
  Ref<TextLabel> lengthLabel;
  Ref<SceneObject> suspendButton;
  Ref<SceneObject> queueScreen;

  void Open(ReportedItem item);
  void Hide();
  void Restore();
  void Delete();
  void ChooseLength();
  void Suspend();

  // "Suspend for 1 day", "Suspend for 7 days".
  static std::string LengthText(int days);

  static void Describe(SchemaBuilder<ModerationForm>& s);

 private:
  // The signed-in user's id; empty when nobody is signed in.
  static std::string Me();
  // The reason typed, or empty after showing ASK_REASON; empty too while an action is sent.
  std::string Reason();
  // moderation/{itemId}'s record for this item: the state, why, by whom and when.
  std::string DecisionRecord(const char* state, const std::string& why) const;
  // Writes the decision `state` with the reason typed; nullopt (nothing sent) without a reason,
  // while another action is under way or with nobody signed in.
  std::optional<Task<Done>> SendDecision(const char* state);
  void Decide(const char* state, const char* done);
  void SendDelete();
  void Answered(const TaskOutcome<Done>& written, const char* done);
  // Done: the toast, and back to the queue.
  void Finished(const char* done);
  void Say(const char* text);

  ReportedItem item_;
  size_t length_ = 0;
  bool sending_ = false;
};

}  // namespace gh
