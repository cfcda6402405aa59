/*
 * Builds story panels from board snapshots and hands a panel's content on to the story view. Place
 * instantiates the template, positions it, has Fill shape the record's members into label texts,
 * then links the button and the view. FillOutStoryView later copies those shaped texts, so the
 * story's own fields are not read from the board again.
 */
#include "stories/StoryPreview.h"

#include "app/UIManager.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/VerticalStack.h"
#include "stories/RecordReader.h"
#include "stories/StoryView.h"

namespace gh {

// Format is false because the labels hold finished text: "12 VOTES" would otherwise become "12
// VOTES VOTES". InitializationDone comes last, as it compares the copied authorId and measures the
// copied texts.
void StoryPreview::FillOutStoryView() {
  StoryView* view = storyView.get();
  if (!view) return;
  view->SetTitle(title ? title->text : std::string(), false);
  view->SetAuthor(author ? author->text : std::string(), false);
  view->SetBody(body ? body->text : std::string(), false);
  view->SetPostAge("", false);
  view->SetVotes(votes ? votes->text : std::string(), false);
  view->SetStoryId(storyId, false);
  view->SetUsername(username, false);
  view->SetAuthorId(authorId, false);
  view->InitializationDone();
}

void StoryPreview::Fill(const BoardSnapshot& story) {
  SetTitle(RecordReader::Text(story, "title"), true);
  SetBody(RecordReader::Text(story, "content"), true);
  SetAuthor(RecordReader::Text(story, "author"), true);
  SetVotes(RecordReader::Text(story, "votes"), true);
  SetPostAge("", true);
  SetStoryId(story.Key(), true);
  // The plain name is kept here, without the "By" wording that the author label carries.
  SetUsername(RecordReader::Text(story, "author"), true);
  SetAuthorId(RecordReader::Text(story, "authorId"), true);
}

StoryPreview* StoryPreview::Place(const SceneTemplate& panelTemplate, SceneObject& parent,
                                  float y, const BoardSnapshot& story, const Ref<StoryView>& view,
                                  const Ref<SceneObject>& viewScreen) {
  SceneObject* panel = panelTemplate.Instantiate(&parent);
  if (!panel) return nullptr;
  auto* preview = panel->GetComponent<StoryPreview>();
  LayoutRect* rect = LayoutRect::Of(*panel);
  // The panel is destroyed on this path, so no half-built object stays under the parent.
  if (!preview || !rect) {
    Log::Error("The story panel template needs a StoryPreview and a rectangle on its root");
    panel->Destroy();
    return nullptr;
  }
  rect->SetLocalPosition({0, y});
  preview->Fill(story);
  // Fitted to its texts now, so the caller's measure of its height places the next panel below.
  if (auto* stack = panel->GetComponent<VerticalStack>()) stack->Apply();
  if (auto* button = panel->GetComponentInChildren<Button>(true)) {
    // The lambda holds its own copy of the reference, as it runs after Place has returned.
    button->onClick.AddListener(panel, [viewScreen] {
      if (UIManager* ui = UIManager::instance()) ui->TransitionToStoryView(viewScreen);
    });
  }
  preview->storyView = view;
  return preview;
}

void StoryPreview::Describe(SchemaBuilder<StoryPreview>& s) {
  s.Field("storyView", &StoryPreview::storyView)
      .Operation("FillOutStoryView", &StoryPreview::FillOutStoryView);
}

}  // namespace gh
