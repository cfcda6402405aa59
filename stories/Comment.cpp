/*
 * Fills the labels of one comment item and lets its author delete it. The author id must be set
 * before InitializationDone, which compares it with the signed-in user to show or hide the button.
 * A press goes through AskToDeleteComment to the dialog, and a confirmed answer to DeleteComment,
 * which hands commentId to the story view.
 */
#include "stories/Comment.h"

#include "notify/ConfirmDialog.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "stories/BoardText.h"
#include "stories/StoryView.h"

namespace gh {

void Comment::OnCreated() {
  user = Runtime::Get().services().Find<BoardAccounts>();
}

void Comment::SetStoryId(std::string id) { storyId = std::move(id); }

void Comment::SetCommentId(std::string id) { commentId = std::move(id); }

void Comment::SetCommentAuthorId(std::string id) { commentUserId = std::move(id); }

void Comment::SetAuthor(std::string text) { BoardText::Show(author.get(), text); }

void Comment::SetAge(std::string text) { BoardText::Show(age.get(), text); }

void Comment::SetBody(std::string text) { BoardText::Show(body.get(), text); }

bool Comment::ByCurrentUser() const {
  // An empty author id never matches, so an item whose id was not set yet counts as someone else's
  // and its button is hidden.
  if (!user || commentUserId.empty()) return false;
  std::optional<BoardUser> current = user->CurrentUser();
  return current && current->userId == commentUserId;
}

void Comment::InitializationDone() {
  if (deleteButton) deleteButton->SetActive(ByCurrentUser());
}

void Comment::DeleteComment() {
  // Checked again although AskToDeleteComment did so: the signed-in user can change while the
  // dialog is open, and this method can also be called directly as an operation.
  if (!ByCurrentUser()) return;
  if (StoryView* view = StoryView::instance()) {
    view->DeleteComment(commentId);
    view->RefreshComments();
  }
}

void Comment::AskToDeleteComment() {
  if (!ByCurrentUser()) return;
  ConfirmDialog* dialog = ConfirmDialog::main();
  if (!dialog) {
    Log::Error("No confirmation dialog: the comment is not deleted");
    return;
  }
  // The answer may come after this item was destroyed; the Ref is then empty and nothing is
  // deleted.
  Ref<Comment> self(this);
  dialog->Ask("Delete this comment?", "Delete", [self] {
    if (self) self->DeleteComment();
  });
}

void Comment::Describe(SchemaBuilder<Comment>& s) {
  s.Field("author", &Comment::author)
      .Field("age", &Comment::age)
      .Field("body", &Comment::body)
      .Field("commentId", &Comment::commentId)
      .Field("commentUserId", &Comment::commentUserId)
      .Field("storyId", &Comment::storyId)
      .Field("deleteButton", &Comment::deleteButton)
      .Operation("SetStoryId", &Comment::SetStoryId)
      .Operation("SetCommentId", &Comment::SetCommentId)
      .Operation("SetCommentAuthorId", &Comment::SetCommentAuthorId)
      .Operation("SetAuthor", &Comment::SetAuthor)
      .Operation("SetAge", &Comment::SetAge)
      .Operation("SetBody", &Comment::SetBody)
      .Operation("InitializationDone", &Comment::InitializationDone)
      .Operation("DeleteComment", &Comment::DeleteComment)
      .Operation("AskToDeleteComment", &Comment::AskToDeleteComment);
}

}  // namespace gh
