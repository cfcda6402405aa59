// ReportButton: shows `button` ("Report") on a story view or a comment item when someone is
// signed in who did not write it, and opens the report form (ReportForm) for it when tapped.
//
// Wire `story` (the story view) or `comment` (a comment item). Each frame the button is shown
// or hidden as the signed-in user and the item's author say; its active state is changed only
// when that differs. Open() (the button's target) opens the form for the story, or for the
// comment within its story, with the author's id and name. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class Comment;
class StoryView;

class ReportButton : public Behaviour {
 public:
  Ref<StoryView> story;
  Ref<Comment> comment;
  Ref<SceneObject> button;

  void Open();

  static void Describe(SchemaBuilder<ReportButton>& s);

 protected:
  void OnEachFrame() override;

 private:
  const std::string* AuthorId() const;
};

}  // namespace gh
