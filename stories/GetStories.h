// GetStories: the story feed. Lists the stories as panels in a scroll view, oldest first, ten per
// page read from the board, and loads the next page when the reader scrolls near the bottom.
//
// Activation (the feed screen becomes active): takes the default database as `db`, reads the
// first page into a new page container made from pageTemplate under contentPanel, and after 0.5
// seconds (CWaitForAdjustments) allows scroll-triggered paging. Deactivation destroys the
// current container's panels, resets the paging and posY (-10), and clears adjustmentsFinished;
// the next activation starts again from the oldest story. A page that arrives after its
// activation has ended is dropped.
//
// Paging is by position in the order of ("timestamp", key): each further page asks for up to
// STORIES_PER_PAGE stories starting at the last story placed (lastTimestamp, lastKey), which
// comes back first in that page and is skipped by its key. So a page after the first adds at
// most nine stories, and stories that share a second are all shown.
//
// Panels go downward from posY = -10 in steps of their laid-out height plus storyMargin, and the
// content grows by the same through `dynamic`; no layout pass is made. Each panel is filled from
// its record and opens storyViewScreen (through the navigation manager) when tapped.
//
// A first page without stories shows noStoriesText and stops paging until the next activation;
// a later empty page adds nothing and paging stays possible. A failed read places nothing and
// stops paging until the next activation. AtEnd (the scroll view's value-changed listener) loads
// the next page when a page is not being read, the 0.5 seconds have passed and the vertical
// position is below SCROLL_LIMIT.
//
// Only the stories shown are kept synced on this device (BoardDatabase::KeepInSync of each
// stories/{key} placed), never the whole feed: leaving the feed releases them, except the
// opening page's, which stay kept until the next opening has placed its own, so that the feed
// opens from the kept copy while the board is out of reach. Destroying the feed releases all.
//
// A failed read while the board is not out of reach (its files on this device cannot be used,
// say) shows the failure's message in problemText until a read succeeds.
// offlineMarker is shown while the board is out of reach (BoardDatabase::OutOfReach): the pages
// then come from the copy of the feed kept on this device. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/board/Task.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Schema.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Vec2.h"

namespace gh {

class ScrollViewDynamic;
class StoryView;

class GetStories : public Behaviour {
 public:
  static constexpr size_t STORIES_PER_PAGE = 10;
  static constexpr float SCROLL_LIMIT = 0.3f;
  static constexpr float FIRST_PANEL_Y = -10.0f;

  Ref<SceneObject> contentPanel;
  SceneTemplate storyPanel;
  float storyMargin = 0;
  SceneTemplate pageTemplate;
  Ref<SceneObject> storyViewScreen;
  Ref<StoryView> storyView;
  Ref<SceneObject> noStoriesText;
  Ref<SceneObject> offlineMarker;
  Ref<TextLabel> problemText;
  Ref<ScrollViewDynamic> dynamic;
  std::shared_ptr<BoardDatabase> db;
  int32_t lastTimestamp = 0;  // "timestamp" of the last story placed
  std::string lastKey;        // its key; empty: nothing placed yet in this activation
  float posY = FIRST_PANEL_Y;
  Ref<SceneObject> page;
  bool finishedLoadingStories = false;
  bool adjustmentsFinished = false;

  // Reads and places the next page.
  void LoadStories();
  void AtEnd(Vec2 position);
  Routine CWaitForAdjustments();

  static void Describe(SchemaBuilder<GetStories>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  void OnEachFrame() override;
  void OnDestroyed() override;

 private:
  void PlacePage(const TaskOutcome<BoardSnapshot>& outcome);
  void Release(std::vector<std::string>& keys);
  uint64_t activation_ = 0;  // moves on each activation and deactivation
  std::vector<std::string> kept_;      // keys kept synced in this activation, in placing order
  size_t openingCount_ = 0;            // how many of kept_ the opening page placed
  std::vector<std::string> heldOver_;  // the last opening page's keys, kept while away
};

}  // namespace gh
