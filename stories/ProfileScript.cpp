/*
 * Shows the signed-in user's own record and lists that user's stories in a scroll view. OnEnabled
 * resets the paging state, makes the container and reads the user record; PopulateUserData fills
 * the labels and queues the story keys in storyIds, from whose front LoadStories takes a batch at
 * a time. Each key is read separately, and PopulateStory places a panel as its answer arrives. The
 * placements share posY and page, while activation_ tells a continuation that the screen was
 * closed meanwhile.
 */
#include "stories/ProfileScript.h"

#include <algorithm>

#include "platform/board/BoardDatabase.h"
#include "platform/core/DateTime.h"
#include "platform/core/Runtime.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UiCodecs.h"
#include "stories/BoardText.h"
#include "stories/ScrollViewDynamic.h"
#include "stories/StoryPreview.h"
#include "stories/StoryView.h"
#include "stories/records/BoardPaths.h"

namespace gh {

std::optional<BoardUser> ProfileScript::CurrentUser() const {
  return user ? user->CurrentUser() : std::nullopt;
}

void ProfileScript::OnEnabled() {
  // A read started earlier still holds the old number, so its answer is dropped instead of being
  // placed in the new container.
  ++activation_;
  dynamic = object()->GetComponent<ScrollViewDynamic>();
  posY = FIRST_PANEL_Y;
  storyPages.clear();
  storiesOnPage = 0;
  storyIds.clear();
  // Made before the reads, since PopulateStory places nothing while page is empty.
  CreateNewPage();
  user = Runtime::Get().services().Find<BoardAccounts>();
  auto database = Runtime::Get().services().Find<BoardDatabase>();
  dbReference = database ? std::optional<BoardNode>(database->Root()) : std::nullopt;
  std::optional<BoardUser> current = CurrentUser();
  if (!current || !dbReference) return;
  Ref<ProfileScript> self(this);
  const uint64_t activation = activation_;
  dbReference->Child(BoardPaths::User(current->userId))
      .ReadOnce()
      .ContinueOnMainThread([self, activation](const TaskOutcome<BoardSnapshot>& outcome) {
        ProfileScript* profile = self.get();
        if (!profile || profile->activation_ != activation || !outcome.Succeeded()) return;
        // Kept in a field because PopulateUserData takes no argument and can also be called as an
        // operation.
        profile->retrievedUserData = *outcome.value;
        profile->PopulateUserData();
      });
}

void ProfileScript::OnDisabled() {
  ++activation_;
  for (const Ref<SceneObject>& container : storyPages) {
    if (SceneObject* o = container.get()) o->Destroy();
  }
  storyPages.clear();
  storyIds.clear();
}

SceneObject* ProfileScript::CreateNewPage() {
  SceneObject* created = pageTemplate.Instantiate(contentPanel.get());
  page = created;
  // Listed so that OnDisabled can destroy it; a container missing from the list would stay under
  // contentPanel after closing.
  if (created) storyPages.push_back(created);
  return created;
}

void ProfileScript::PopulateUserData() {
  std::optional<BoardUser> current = CurrentUser();
  const int64_t createdMs = current ? current->createdAtMs : 0;
  // The account's time is in milliseconds and is cut to whole seconds: 1500000000000 becomes
  // 1500000000, which falls in July 2017.
  if (userStartDate) userStartDate->SetText(DateTime::MonthYear(DateTime::Utc(createdMs / 1000)));
  BoardText::Show(username.get(), retrievedUserData.Child("username").Text());
  const BoardSnapshot stories = retrievedUserData.Child(BoardPaths::STORIES);
  const size_t n = stories.ChildrenCount();
  const std::string count = std::to_string(n);
  // Only exactly one is singular: 0 gives "0 stories", 1 gives "1 story".
  const std::string noun = n == 1 ? "story" : "stories";
  if (numOfStories) numOfStories->SetText(count);
  if (storiesText2) storiesText2->SetText(count + " " + noun);
  if (storiesCaption) storiesCaption->SetText(noun);
  // Emptied first because this method can run again; otherwise keys still waiting would be queued
  // twice.
  storyIds.clear();
  for (const BoardSnapshot& story : stories.Children()) storyIds.push_back(story.Key());
  LoadStories();
}

void ProfileScript::LoadStories() {
  // The last batch may be short: with 3 keys left and a batch size of, say, 10, min gives 3, which
  // keeps the loop and the erase within storyIds.
  const size_t batch = std::min(STORIES_PER_BATCH, storyIds.size());
  if (batch == 0 || !dbReference) return;
  Ref<ProfileScript> self(this);
  const uint64_t activation = activation_;
  for (size_t i = 0; i < batch; ++i) {
    dbReference->Child(BoardPaths::Story(storyIds[i]))
        .ReadOnce()
        .ContinueOnMainThread([self, activation](const TaskOutcome<BoardSnapshot>& outcome) {
          ProfileScript* profile = self.get();
          if (profile && profile->activation_ == activation && outcome.Succeeded())
            profile->PopulateStory(*outcome.value);
        });
  }
  // Keys leave the queue as soon as their reads are started, so a scroll event that comes before
  // the answers asks for the next stories and not for the same ones again.
  storyIds.erase(storyIds.begin(), storyIds.begin() + static_cast<std::ptrdiff_t>(batch));
}

void ProfileScript::LoadMoreStories(Vec2 position) {
  if (position.y < SCROLL_LIMIT) LoadStories();
}

// Takes the next free place at the moment of the call, so the panels stand in the order in which
// the answers arrive, which need not be that of storyIds.
void ProfileScript::PopulateStory(const BoardSnapshot& child) {
  SceneObject* container = page.get();
  if (!container) return;
  StoryPreview* preview =
      StoryPreview::Place(storyPanelTemplate, *container, posY, child, storyView, storyViewScreen);
  if (!preview) return;
  LayoutRect* rect = LayoutRect::Of(*preview->object());
  // With posY at -100, a panel 80 high and a margin of 5, the next panel starts at -185.
  posY -= rect->extent().y + storyMargin;
  if (dynamic) dynamic->SVUpdate(rect->size.y + storyMargin);
  ++storiesOnPage;
}

void ProfileScript::Describe(SchemaBuilder<ProfileScript>& s) {
  s.Field("username", &ProfileScript::username)
      .Field("numOfStories", &ProfileScript::numOfStories)
      .Field("userStartDate", &ProfileScript::userStartDate)
      .Field("storiesText2", &ProfileScript::storiesText2)
      .Field("storiesCaption", &ProfileScript::storiesCaption)
      .Field("contentPanel", &ProfileScript::contentPanel)
      .Field("storyPanelTemplate", &ProfileScript::storyPanelTemplate)
      .Field("storyViewScreen", &ProfileScript::storyViewScreen)
      .Field("storyView", &ProfileScript::storyView)
      .Field("posY", &ProfileScript::posY)
      .Field("storyMargin", &ProfileScript::storyMargin)
      .Field("pageTemplate", &ProfileScript::pageTemplate)
      .Field("storiesOnPage", &ProfileScript::storiesOnPage)
      .Field("storyIds", &ProfileScript::storyIds)
      .Operation("PopulateUserData", &ProfileScript::PopulateUserData)
      .Operation("LoadStories", &ProfileScript::LoadStories)
      .Operation("LoadMoreStories", &ProfileScript::LoadMoreStories);
}

}  // namespace gh
