/*
 * Checks on each frame whether the signed-in user may report the wired item, and on a tap hands
 * its ids to the report form. If both are wired, the comment wins over the story.
 */
#include "moderation/ReportButton.h"

#include <string>

#include "moderation/ReportForm.h"
#include "app/AppManager.h"
#include "platform/core/Schema.h"
#include "stories/Comment.h"
#include "stories/StoryView.h"

namespace gh {

// The pointer leads into the comment or the view itself, so use it at once and don't keep it.
const std::string* ReportButton::AuthorId() const {
  if (const Comment* c = comment.get()) return &c->commentUserId;
  if (const StoryView* s = story.get()) return &s->authorId;
  return nullptr;
}

void ReportButton::OnEachFrame() {
  SceneObject* shown = button.get();
  if (!shown) return;
  const std::string* author = AuthorId();
  const AppManager* app = AppManager::instance();
  // An author not yet known counts as a reason to hide.
  const bool show = author && !author->empty() && app && !app->userId.empty() &&
                    app->userId != *author;
  if (shown->activeSelf() != show) shown->SetActive(show);
}

void ReportButton::Open() {
  ReportForm* form = ReportForm::instance();
  if (!form) return;
  ReportForm::Target target;
  if (const Comment* c = comment.get()) {
    // The name comes from a label that may be missing; it is then empty.
    target = {c->storyId, c->commentId, c->commentUserId,
              c->author ? c->author->text : std::string()};
  } else if (const StoryView* s = story.get()) {
    // The empty comment id is what tells ReportForm that the story itself is meant.
    target = {s->storyId, "", s->authorId, s->username};
  } else {
    return;
  }
  form->Open(std::move(target));
}

void ReportButton::Describe(SchemaBuilder<ReportButton>& s) {
  s.Field("story", &ReportButton::story)
      .Field("comment", &ReportButton::comment)
      .Field("button", &ReportButton::button)
      .Operation("Open", &ReportButton::Open);
}

}  // namespace gh
