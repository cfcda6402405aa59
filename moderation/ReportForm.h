// ReportForm: the panel that reports a story or a comment to the board's moderators, or blocks
// its author.
//
// Open(target) shows `panel` (a dim that takes every tap behind it and a card) for one story
// (commentId empty) or one comment, with `message` emptied. Report(reason) ("spam", "abuse" or
// "other") writes reports/{itemId}/{me} = {"reason","story","comment","timestamp"} (itemId: the
// comment's id, or the story's) and, once the board has answered: written, the panel goes and
// REPORTED shows as a toast; refused by the board's rules (ErrorCode::Denied: a report is
// written once, so this user has reported the item already), ALREADY_REPORTED in `message`;
// any other failure, NOT_SENT (and the log). Block() writes users/{me}/blocks/{authorId} = true
// and keeps the author's name on this device (the board lets nobody read another user's
// record), for the list of blocked people; written, the panel goes and BLOCKED shows as a toast
// and what is shown of them goes: the story view's comments are read again, and a
// blocked story's view is left for the feed (read again as it opens). Close() hides the panel. Nothing is
// sent while nobody is signed in, nor for one's own story or comment.
// Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class ReportForm : public Behaviour {
 public:
  static constexpr const char* REPORTED = "Thank you. The moderators will look at it.";
  static constexpr const char* ALREADY_REPORTED = "You have reported this already.";
  static constexpr const char* NOT_SENT = "Your report could not be sent. Please try again.";
  static constexpr const char* BLOCKED = "Blocked. You will not see their stories or comments.";
  static constexpr const char* NOT_BLOCKED = "They could not be blocked. Please try again.";
  // The settings key that keeps a blocked author's name, followed by the author's id.
  static constexpr const char* NAME_SETTING = "blockedName.";

  struct Target {
    std::string storyId;
    std::string commentId;  // empty for the story itself
    std::string authorId;
    std::string authorName;
  };

  Ref<SceneObject> panel;
  Ref<TextLabel> heading;
  Ref<TextLabel> message;

  // The form created last, or nullptr once it is destroyed.
  static ReportForm* instance();

  void Open(Target target);
  void Report(std::string reason);
  void Block();
  void Close();

  static void Describe(SchemaBuilder<ReportForm>& s);

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  // The signed-in user's id when the target is someone else's; empty otherwise.
  std::string Reporter() const;
  void Say(const char* text);

  Target target_;
  bool sending_ = false;
};

}  // namespace gh
