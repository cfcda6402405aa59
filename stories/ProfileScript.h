// ProfileScript: the profile page of the signed-in user: the user name, the month and year the
// account was made ("MMM yyyy", in UTC), how many stories the user has posted, and those stories
// as panels like the feed's, five at a time as the reader scrolls down.
//
// Activation: posY is -10, the story ids and pages start empty, a first page container is made,
// and users/{uid} is read once; when it arrives PopulateUserData() fills the labels and requests
// the first five stories. LoadMoreStories (the scroll view's value-changed listener) requests the
// next five whenever the vertical position is below 0.1; ids are requested once each, so after
// the last batch it requests nothing. Panels are placed in the order their reads complete; a
// story whose node no longer exists still gets a panel, with empty texts. A failed read changes
// nothing. Deactivation destroys every page container made in the activation; reads that arrive
// after it are dropped. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardNode.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Vec2.h"

namespace gh {

class ScrollViewDynamic;
class StoryView;

class ProfileScript : public Behaviour {
 public:
  static constexpr size_t STORIES_PER_BATCH = 5;
  static constexpr float SCROLL_LIMIT = 0.1f;
  static constexpr float FIRST_PANEL_Y = -10.0f;

  std::shared_ptr<BoardAccounts> user;
  std::optional<BoardNode> dbReference;
  BoardSnapshot retrievedUserData;
  Ref<TextLabel> username;
  Ref<TextLabel> numOfStories;
  Ref<TextLabel> userStartDate;
  Ref<TextLabel> storiesText2;    // "1 story", "0 stories", "12 stories"
  Ref<TextLabel> storiesCaption;  // the word under the count: "story" or "stories"
  Ref<SceneObject> contentPanel;
  SceneTemplate storyPanelTemplate;
  Ref<SceneObject> storyViewScreen;
  Ref<StoryView> storyView;
  float posY = FIRST_PANEL_Y;
  float storyMargin = 0;
  SceneTemplate pageTemplate;
  std::vector<Ref<SceneObject>> storyPages;
  Ref<SceneObject> page;
  int storiesOnPage = 0;
  Ref<ScrollViewDynamic> dynamic;
  std::vector<std::string> storyIds;  // the user's stories not yet requested

  SceneObject* CreateNewPage();
  void PopulateUserData();
  void LoadStories();
  void LoadMoreStories(Vec2 position);
  void PopulateStory(const BoardSnapshot& child);

  static void Describe(SchemaBuilder<ProfileScript>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  // The current user's account, or none.
  std::optional<BoardUser> CurrentUser() const;
  uint64_t activation_ = 0;  // moves on each activation and deactivation
};

}  // namespace gh
