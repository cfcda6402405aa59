// NewStory: the new-story form. SubmitStory() (the post button's target) checks that the title
// and the body are not empty ("Your story must have a title and a body" otherwise), reads the
// poster's user name from users/{uid}/username, writes a Story record under a new key of
// "stories" and true at users/{uid}/stories/{storyId}, and awaits both writes (AwaitedWrites):
// - acknowledged by the board: "Story posted successfully", back to the previous screen, the
//   form emptied;
// - kept on this device because the board is out of reach: BoardDatabase::WAITING_TEXT at once,
//   back, the form emptied (the writes go out later);
// - refused: the refusal's text for its code (AwaitedWrites::RefusalText, "There was an error
//   posting your story" for a fault of the board), logged; the form stays open with what the
//   user typed.
// A name read that fails because the board is out of reach posts signed with the name the app
// knows; any other failed read (or nobody signed in) shows "There was an error posting your
// story" and leaves the form as it is. A user without a stored name posts signed as AuthorName
// says. While one post is on its way a second press does nothing, so a double tap posts once.
// Leaving the form while a post is awaited stops watching it (the writes still happen). Toasts
// last 2 seconds. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardNode.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/board/Task.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextInput.h"
#include "stories/AwaitedWrites.h"

namespace gh {

class NewStory : public Behaviour {
 public:
  Ref<TextInput> title;
  Ref<TextInput> content;
  std::shared_ptr<BoardAccounts> user;  // taken when the screen first becomes active
  std::optional<BoardNode> dbReference;

  void SubmitStory();

  static void Describe(SchemaBuilder<NewStory>& s);

 protected:
  void OnCreated() override;
  void OnDisabled() override;

 private:
  void Post(const std::string& uid, const TaskOutcome<BoardSnapshot>& name);
  bool posting_ = false;
};

}  // namespace gh
