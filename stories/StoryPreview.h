// StoryPreview: one story panel of the feed and of the profile page. A tap on the panel's button
// (wired in the panel template) calls FillOutStoryView, which copies the panel into storyView and
// tells the view it has been filled; the feed adds the opening of the story view screen to the
// same button. Main thread only.
#pragma once

#include "platform/board/BoardSnapshot.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/core/SceneObject.h"
#include "stories/StoryData.h"

namespace gh {

class StoryView;

class StoryPreview : public StoryData {
 public:
  Ref<StoryView> storyView;

  // Copies title, author, body and votes (label texts, unchanged), empties the age, copies the
  // ids, then calls storyView's InitializationDone(). Does nothing without a storyView.
  void FillOutStoryView();

  // Fills the panel from a story snapshot: the title, body, author ("By <b>...</b>") and votes
  // (" VOTES") labels, the emptied age, the story id from the snapshot's key, username and
  // authorId from the record. Absent members are empty text.
  void Fill(const BoardSnapshot& story);

  // Makes a panel from `panelTemplate` under `parent` with its top at local height `y`, fills it
  // from `story` (and fits it to its texts when the template's root carries a VerticalStack, so
  // its height is known on return), points it at `view`, and makes its button open `viewScreen`
  // through the navigation manager. Returns the panel's preview, or nullptr (nothing placed)
  // when the template does not give an object with a StoryPreview and a rectangle.
  static StoryPreview* Place(const SceneTemplate& panelTemplate, SceneObject& parent, float y,
                             const BoardSnapshot& story, const Ref<StoryView>& view,
                             const Ref<SceneObject>& viewScreen);

  static void Describe(SchemaBuilder<StoryPreview>& s);
};

}  // namespace gh
