/*
 * Reads stories page by page and stacks a panel for each below the last. OnEnabled starts the
 * first read; PlacePage places its answer and moves lastTimestamp, lastKey and posY, from which
 * the next page continues. AtEnd starts further reads once finishedLoadingStories and
 * adjustmentsFinished are both true. PlacePage notes in kept_ the keys it starts syncing, so that
 * OnDisabled and OnDestroyed can end it.
 */
#include "stories/GetStories.h"

#include "platform/board/BoardNode.h"
#include "platform/core/Runtime.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UiCodecs.h"
#include "stories/BoardText.h"
#include "stories/RecordReader.h"
#include "stories/ScrollViewDynamic.h"
#include "stories/StoryPreview.h"
#include "stories/StoryView.h"
#include "stories/records/BoardPaths.h"

namespace gh {

void GetStories::OnEnabled() {
  ++activation_;
  db = Runtime::Get().services().Find<BoardDatabase>();
  LoadStories();
  StartRoutine(CWaitForAdjustments());
}

void GetStories::OnDisabled() {
  ++activation_;
  // Without this, a feed closed after 0.3 seconds and reopened at once would let the old wait
  // allow paging 0.2 seconds into the new activation.
  StopAllRoutines();
  if (SceneObject* container = page.get()) {
    for (size_t i = 0; i < container->childCount(); ++i) container->child(i)->Destroy();
  }
  // The streams of the pages left stop; the opening page's stay until the next opening has
  // placed its own, so that the feed can open from the kept copy while the board is out of reach.
  if (openingCount_ > 0) {
    Release(heldOver_);
    // With 19 keys in kept_ and openingCount_ at 10, the first 10 move to heldOver_ and the other
    // 9 are released below.
    heldOver_.assign(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(openingCount_));
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(openingCount_));
  }
  Release(kept_);
  openingCount_ = 0;
  lastTimestamp = 0;
  lastKey.clear();
  posY = FIRST_PANEL_Y;
  adjustmentsFinished = false;
  finishedLoadingStories = false;
}

void GetStories::OnDestroyed() {
  Release(kept_);
  Release(heldOver_);
}

// Empties the list it is given, so releasing the same list twice does nothing the second time.
void GetStories::Release(std::vector<std::string>& keys) {
  if (db) {
    for (const std::string& key : keys) db->Root().Child(BoardPaths::Story(key)).KeepInSync(false);
  }
  keys.clear();
}

void GetStories::OnEachFrame() {
  const bool out = db && db->OutOfReach();
  if (offlineMarker && offlineMarker->activeSelf() != out) offlineMarker->SetActive(out);
}

Routine GetStories::CWaitForAdjustments() {
  co_await WaitSeconds{0.5};
  adjustmentsFinished = true;
}

// A read under way keeps finishedLoadingStories false, so the many calls of one scroll movement
// start one read, not several.
void GetStories::AtEnd(Vec2 position) {
  if (finishedLoadingStories && adjustmentsFinished && position.y < SCROLL_LIMIT) LoadStories();
}

void GetStories::LoadStories() {
  finishedLoadingStories = false;
  if (!db) return;
  BoardNode stories = db->Root().Child(BoardPaths::STORIES);
  BoardQuery query = stories.OrderByChild(BoardPaths::TIMESTAMP).First(STORIES_PER_PAGE);
  if (!lastKey.empty()) {
    query = query.StartAt(lastTimestamp, lastKey);
  } else {
    // Made once per activation: later pages put their panels into this same container.
    page = pageTemplate.Instantiate(contentPanel.get());
  }
  Ref<GetStories> self(this);
  // An example of the check below: the first opening makes activation_ 1, closing 2, reopening 3,
  // so an answer to a read begun under 1 no longer matches.
  const uint64_t activation = activation_;
  query.ReadOnce().ContinueOnMainThread(
      [self, activation](const TaskOutcome<BoardSnapshot>& outcome) {
        GetStories* feed = self.get();
        if (feed && feed->activation_ == activation) feed->PlacePage(outcome);
      });
}

void GetStories::PlacePage(const TaskOutcome<BoardSnapshot>& outcome) {
  SceneObject* problem = problemText ? problemText->object() : nullptr;
  // Out of reach, the failure is left to offlineMarker, which OnEachFrame shows.
  if (outcome.Failed() && problem && !(db && db->OutOfReach())) {
    BoardText::Show(problemText.get(), outcome.message);
    problem->SetActive(true);
  }
  if (!outcome.Succeeded()) return;
  if (problem) problem->SetActive(false);
  const std::vector<BoardSnapshot> children = outcome.value->Children();
  if (children.empty()) {
    if (lastKey.empty()) {
      if (noStoriesText) noStoriesText->SetActive(true);
      return;
    }
    finishedLoadingStories = true;
    return;
  }
  if (noStoriesText) noStoriesText->SetActive(false);
  SceneObject* container = page.get();
  if (!container) return;
  // Taken before the loop, which sets lastKey and would make the opening page look like a later
  // one.
  const bool opening = lastKey.empty();
  for (const BoardSnapshot& child : children) {
    if (child.Key() == lastKey) continue;
    if (db) db->Root().Child(BoardPaths::Story(child.Key())).KeepInSync(true);
    // Recorded before the panel is made, so the key is released later even when Place returns
    // null.
    kept_.push_back(child.Key());
    StoryPreview* preview =
        StoryPreview::Place(storyPanel, *container, posY, child, storyView, storyViewScreen);
    if (!preview) return;
    const float h = LayoutRect::Of(*preview->object())->extent().y;
    // From -10, a panel 120 high with a margin of 10 puts the next one at -140.
    posY -= h + storyMargin;
    if (dynamic) dynamic->SVUpdate(h + storyMargin);
    lastTimestamp = RecordReader::Timestamp(child);
    lastKey = child.Key();
  }
  if (opening) {
    openingCount_ = kept_.size();
    Release(heldOver_);  // after keeping the new opening page: a story on both keeps its stream
  }
  // A page that held nothing but the last story placed also gets here, so a later scroll asks
  // again and can find stories added since.
  finishedLoadingStories = true;
}

void GetStories::Describe(SchemaBuilder<GetStories>& s) {
  s.Field("contentPanel", &GetStories::contentPanel)
      .Field("storyPanel", &GetStories::storyPanel)
      .Field("storyMargin", &GetStories::storyMargin)
      .Field("pageTemplate", &GetStories::pageTemplate)
      .Field("storyViewScreen", &GetStories::storyViewScreen)
      .Field("storyView", &GetStories::storyView)
      .Field("noStoriesText", &GetStories::noStoriesText)
      .Field("offlineMarker", &GetStories::offlineMarker)
      .Field("problemText", &GetStories::problemText)
      .Field("dynamic", &GetStories::dynamic)
      .Field("lastTimestamp", &GetStories::lastTimestamp)
      .Field("lastKey", &GetStories::lastKey)
      .Field("posY", &GetStories::posY)
      .Field("page", &GetStories::page)
      .Field("finishedLoadingStories", &GetStories::finishedLoadingStories)
      .Field("adjustmentsFinished", &GetStories::adjustmentsFinished)
      .Operation("LoadStories", &GetStories::LoadStories)
      .Operation("AtEnd", &GetStories::AtEnd)
      .RoutineByName("CWaitForAdjustments", &GetStories::CWaitForAdjustments);
}

}  // namespace gh
