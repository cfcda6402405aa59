// StoryView: the screen that shows one story in full above its comments, lets the story's author
// delete it, and holds the comment section: comments newest first, fifteen per page, older ones
// loaded when the reader pulls the list past its bottom end, a comment input with its submit
// button, and delete buttons on the reader's own comments.
//
// The view is filled from outside (StoryPreview::FillOutStoryView) before its screen is shown;
// InitializationDone() then shows deleteButton only to the story's author (AppManager's userId)
// and fits the page to the story: the title, author, votes and body labels are made as tall as
// their texts and stacked with the scene's gaps, and the comment section (commentsParent) is put
// right below the body.
//
// Opening (the screen becomes active): the page is shown from its top, viewPortYSize is the
// viewport's set height, the comment paging is reset and the first page (the 15 newest comments) requested, and
// ExtendStoryViewContent starts: on the next frame (the screen laid out) the story's texts are
// fitted again at their drawn width; after 0.5 seconds the content is made as tall as the viewport
// plus the body label, the comments already shown are laid out again into it, and the scroll
// view is moved to the positionToScrollTo of the opening's start (which then goes back to 1): a
// comment submitted in those 0.5 seconds asks for the next opening, and leaves the story's title
// in view.
// Closing: the comments are dropped and their items destroyed, the content's height becomes 300
// and the paging is reset. A page that arrives after its opening has ended is dropped.
//
// Comment paging is by position in the order of ("timestamp", key): each further page asks for
// up to 15 comments ending at the oldest comment shown (the boundary), which comes back first
// in that page and is skipped by its key. So comments that share a second are all reached. A
// comment already listed (by id) is never listed twice, also when two pages are in flight.
// Each change rebuilds the items of the whole list with running offsets.
//
// Writes and removals are awaited (AwaitedWrites::Announce), and a toast (2 seconds) says what
// became of them: "Story Deleted", "Comment Submitted", "Comment deleted" once the board has
// them; BoardDatabase::WAITING_TEXT when they wait on this device for the board; the refusal's
// text (logged) when the board refuses. "Cannot submit a blank comment" for a blank input.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/BoardNode.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/board/Task.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/SceneTemplate.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Vec2.h"
#include "stories/StoryData.h"
#include "stories/records/CommentData.h"

namespace gh {

class StoryView : public StoryData {
 public:
  static constexpr float SCROLL_LIMIT = 0.0f;
  static constexpr size_t COMMENTS_PER_PAGE = 15;
  static constexpr float CLOSED_CONTENT_HEIGHT = 300.0f;

  // The story view created last, or nullptr once it is destroyed.
  static StoryView* instance();

  std::optional<BoardNode> dbReference;
  Ref<SceneObject> deleteButton;
  bool initialized = false;
  Ref<LayoutRect> scrollBoxContent;
  Ref<ScrollView> scrollview;
  Vec2 originalSizeDelta;
  float viewPortYSize = 0;
  float positionToScrollTo = 1;

  // Comment section.
  SceneTemplate commentTemplate;
  Ref<SceneObject> commentsParent;
  float commentsMargin = 0;
  Ref<TextInput> commentBody;
  Ref<LayoutRect> bottomOfContent;
  BoardSnapshot retrievedComments;
  std::vector<CommentData> commentsList;
  std::map<std::string, CommentData> commentsMap;
  float commentOffset = 0;
  bool waiting = false;
  int32_t timestampOfNextComment = 0;  // the boundary's "timestamp"
  std::string keyOfNextComment;        // the boundary's key; empty: no page loaded yet

  void InitializationDone();
  // The signed-in user's own story only: removes stories/{storyId} (with its comments) and
  // users/{uid}/stories/{storyId}; the toaster then says how that went (the view is left at
  // once). Anyone else: nothing happens.
  void DeleteStory();
  // The delete button's target. The author is asked to confirm first (ConfirmDialog); once
  // confirmed the story is deleted (DeleteStory) and the view left (back to the previous screen,
  // bottom bar shown again). Cancelled: the story stays and the view stays open. Anyone else,
  // or no dialog in the scene: nothing happens (the latter is logged).
  void AskToDeleteStory();
  Routine ExtendStoryViewContent();

  // Destroys the comment items and requests the next page.
  void RefreshComments();
  // Drops every comment listed and reads the first page again (after the reader blocked
  // someone, whose comments the board then leaves out); a page still in flight is dropped.
  void ReloadComments();
  // The scroll view's value-changed listener: loads older comments when `position`.y is below
  // SCROLL_LIMIT, at most once a second.
  void LoadMoreComments(Vec2 position);
  Routine waitASecond();
  // Creates one item per listed comment, top down from commentOffset (loadAdditional) or 0.
  void InstantiateComments(bool loadAdditional);
  // Grows the content's height by `size` when the viewport would otherwise be taller than it;
  // the content keeps the viewport's width.
  void UpdateSizeOfContent(float size);
  // `index` must be given (asserted).
  void AddToCommentsCollection(CommentData cd, std::optional<int> index);
  // Puts `cd` first and rebuilds the items.
  void AddComment(CommentData cd);
  // Blank input: "Cannot submit a blank comment". Otherwise writes a new comment signed with the
  // user's name and awaits it: acknowledged or kept for later, it is listed first and the input
  // emptied; refused, the input keeps the text. A press while one is on its way does nothing.
  void SubmitComment();
  // Removes the comment from the board and from the list (a comment not listed is logged as a
  // warning "Data not found for comment: " + id, and still removed from the board). A refused
  // removal lists the newest comments again, so the comment shows once more.
  void DeleteComment(std::string commentId);

  static void Describe(SchemaBuilder<StoryView>& s);

 protected:
  void OnCreated() override;
  void OnDestroyed() override;
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  void PlaceComments(const TaskOutcome<BoardSnapshot>& outcome, bool loadAdditional);
  void DestroyCommentItems();
  void ResetPaging();
  void RememberStoryLayout();
  void FitStoryToText();
  uint64_t opening_ = 0;  // moves on each opening and closing
  bool commentPosting_ = false;
  // The story's labels from the top down, as the scene places them: the gap above each (for
  // the first, its top) and its height.
  struct StoryLine {
    Ref<LayoutRect> rect;
    float gap = 0;
    float height = 0;
  };
  std::vector<StoryLine> storyLayout_;
};

}  // namespace gh
