// Comment: one comment item of the story view. The story view fills it (author, age and body
// labels from the record, escaped for labels that render markup; the ids as text), then calls
// InitializationDone(), which shows deleteButton only when the signed-in user wrote the comment.
// DeleteComment() (the delete button's target) acts only for that user: it removes the comment
// through the story view (which says how the removal went) and refreshes the comments.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/board/BoardAccounts.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class Comment : public Behaviour {
 public:
  std::shared_ptr<BoardAccounts> user;  // the accounts service, taken when created
  Ref<TextLabel> author;
  Ref<TextLabel> age;
  Ref<TextLabel> body;
  std::string commentId;
  std::string commentUserId;  // the comment's author
  std::string storyId;
  Ref<SceneObject> deleteButton;

  void SetStoryId(std::string id);
  void SetCommentId(std::string id);
  void SetCommentAuthorId(std::string id);
  void SetAuthor(std::string text);
  void SetAge(std::string text);
  void SetBody(std::string text);
  void InitializationDone();
  void DeleteComment();
  // The delete button's target: asks the comment's author to confirm (ConfirmDialog), then
  // DeleteComment(). Cancelled: the comment stays. Anyone else: nothing happens.
  void AskToDeleteComment();

  static void Describe(SchemaBuilder<Comment>& s);

 protected:
  void OnCreated() override;

 private:
  // True when someone is signed in and wrote this comment.
  bool ByCurrentUser() const;
};

}  // namespace gh
