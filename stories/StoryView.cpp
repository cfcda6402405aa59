/*
 * Shows one story with its comments, and lets the reader post, page through and delete them. A
 * preview fills the labels and ids and calls InitializationDone; enabling then starts the first
 * comment read and the routine that sizes the scroll content. Comments live in commentsList, which
 * gives the drawing order, and commentsMap, which spots duplicates, so both must change together.
 * The counter opening_ moves on each enable, disable and reload, and callbacks compare it with the
 * value they captured so that late results are dropped.
 */
#include "stories/StoryView.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "app/AppManager.h"
#include "app/UIManager.h"
#include "notify/ConfirmDialog.h"
#include "notify/Toaster.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardDatabase.h"
#include "platform/core/DateTime.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/ui/UiCodecs.h"
#include "platform/ui/VerticalStack.h"
#include "stories/AuthorName.h"
#include "stories/AwaitedWrites.h"
#include "stories/Comment.h"
#include "stories/RecordReader.h"
#include "stories/records/BoardPaths.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 2;

// A function-local static is built on first use, so the reference exists whenever the first caller
// asks for it.
Ref<StoryView>& Shared() {
  static Ref<StoryView> shared;
  return shared;
}

void Toast(const std::string& text) {
  if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(text, TOAST_SECONDS);
}

// An empty result means either no accounts service or nobody signed in; the delete methods refuse
// in both cases.
std::string SignedInUserId() {
  auto accounts = Runtime::Get().services().Find<BoardAccounts>();
  if (!accounts) return {};
  std::optional<BoardUser> user = accounts->CurrentUser();
  return user ? user->userId : std::string();
}

std::optional<BoardNode> DatabaseRoot() {
  auto database = Runtime::Get().services().Find<BoardDatabase>();
  if (!database) return std::nullopt;
  return database->Root();
}

// The set height of the rectangle's parent, or the canvas height for a root.
float ParentSetHeight(const LayoutRect& rect) {
  SceneObject* parent = rect.object()->parent();
  LayoutRect* parentRect = parent ? LayoutRect::Of(*parent) : nullptr;
  return parentRect ? parentRect->size.y : rect.ParentRect().h;
}

}  // namespace

StoryView* StoryView::instance() { return Shared().get(); }

// The scene's layout has to be recorded here, before FitStoryToText first overwrites the positions
// and heights it is read from.
void StoryView::OnCreated() {
  Shared() = this;
  positionToScrollTo = 1;
  RememberStoryLayout();
}

// The shared reference is cleared only while it still points here, so destroying an old view does
// not unregister one created after it.
void StoryView::OnDestroyed() {
  if (Shared().get() == this) Shared() = nullptr;
}

// Call this after the texts and authorId are set. The test for an empty userId matters: without
// it, a reader with no id would count as the owner of a story whose record lacks an authorId, and
// would see the delete button.
void StoryView::InitializationDone() {
  const AppManager* app = AppManager::instance();
  const bool own = app && !app->userId.empty() && app->userId == authorId;
  if (deleteButton) deleteButton->SetActive(own);
  FitStoryToText();
  initialized = true;
}

// Records each line's set height and its distance from the line above; the first line stores its
// own top instead. Positions fall as they go down: a title at -20 with height 40 ends at -60, so
// an author at -70 gets a gap of 10. A label that is not wired is skipped, and the next gap is
// measured from the last line found.
void StoryView::RememberStoryLayout() {
  storyLayout_.clear();
  float bottom = 0;
  bool first = true;
  for (TextLabel* label : {title.get(), author.get(), votes.get(), body.get()}) {
    LayoutRect* rect = label ? LayoutRect::Of(*label->object()) : nullptr;
    if (!rect) continue;
    const float top = rect->position.y;
    storyLayout_.push_back({rect, first ? top : bottom - top, rect->size.y});
    bottom = top - rect->size.y;
    first = false;
  }
}

// Works from the recorded layout and not from current positions, so repeated calls do not add up.
// With a title top of -20, a title text 90 tall and an author gap of 10, the title ends at -110
// and the author starts at -120.
void StoryView::FitStoryToText() {
  // The title, author, votes and body go down one below the other, each as tall as its text
  // (at least as tall as the scene made it), with the scene's gaps between them; the age shares
  // the votes' line.
  float top = 0;
  bool first = true;
  for (const StoryLine& line : storyLayout_) {
    LayoutRect* rect = line.rect.get();
    if (!rect) continue;
    auto* label = rect->object()->GetComponent<TextLabel>();
    top = first ? line.gap : top - line.gap;
    first = false;
    rect->position.y = top;
    rect->size.y = std::max(line.height, label ? std::ceil(label->PreferredHeight()) : 0.0f);
    if (votes && rect->object() == votes->object() && age) {
      if (LayoutRect* ageRect = LayoutRect::Of(*age->object())) ageRect->position.y = top;
    }
    top -= rect->size.y;
  }
  LayoutRect* bodyRect = body ? LayoutRect::Of(*body->object()) : nullptr;
  if (!bodyRect) return;
  LayoutRect* section = commentsParent ? LayoutRect::Of(*commentsParent) : nullptr;
  if (!section) return;
  // The comment section starts a margin below the body's last line.
  const float gap = std::max(commentsMargin, 24.0f);
  // World y grows upwards and worldRect().y is the body's lower edge. With that edge at 300, a gap
  // of 24 and the section's top at 290, the shift is -14, which moves the section down by 14.
  const float shift = bodyRect->worldRect().y - gap - section->worldRect().top();
  const Vec2 at = section->worldPosition();
  section->SetWorldPosition({at.x, at.y + shift});
}

// The owner is checked here as well as in AskToDeleteStory, because time passes before the reader
// confirms and this method is also registered as an operation of its own. Two nodes are removed:
// the story, and its entry under the user.
void StoryView::DeleteStory() {
  const std::string uid = SignedInUserId();
  if (uid.empty() || uid != authorId || storyId.empty()) return;
  std::optional<BoardNode> root = DatabaseRoot();
  Toaster* toaster = Toaster::toaster();
  if (!root || !toaster) return;
  AwaitedWrites writes(Runtime::Get().services().Find<BoardDatabase>());
  writes.Add(root->Child(BoardPaths::Story(storyId)).Remove());
  writes.Add(root->Child(BoardPaths::UserStory(uid, storyId)).Remove());
  // The view is left at once: the toaster watches the removals.
  toaster->StartRoutine(AwaitedWrites::Announce(
      std::move(writes), {"the removal of a story", "Story Deleted", "The story could not be deleted"}));
}

void StoryView::AskToDeleteStory() {
  const std::string uid = SignedInUserId();
  if (uid.empty() || uid != authorId || storyId.empty()) return;
  ConfirmDialog* dialog = ConfirmDialog::main();
  if (!dialog) {
    Log::Error("No confirmation dialog: the story is not deleted");
    return;
  }
  // The answer can come after this view is gone, so the callback holds a Ref and tests it before
  // use.
  Ref<StoryView> self(this);
  dialog->Ask("Delete this story and its comments?", "Delete", [self] {
    if (!self) return;
    self->DeleteStory();
    if (UIManager* ui = UIManager::instance()) {
      ui->GoBack();
      ui->ExitStoryView();
    }
  });
}

// Sizes the scroll content to the body's height plus one viewport: a body of 350 in a viewport of
// 800 gives 1150. The steps run over several frames, and OnDisabled stops them if the screen
// closes first.
Routine StoryView::ExtendStoryViewContent() {
  // The position asked for when this opening began: one that SubmitComment() asks for during
  // the opening is for the next one, and must not scroll the story away from under its reader.
  const float position = positionToScrollTo;
  // Fitted again once the opened screen has been laid out: the texts wrap at their drawn width.
  co_await NextFrame{};
  FitStoryToText();
  co_await WaitSeconds{0.5};
  LayoutRect* content = scrollBoxContent.get();
  if (!content) co_return;
  originalSizeDelta = content->size;
  const float width = originalSizeDelta.x;
  SceneObject* viewport = content->object()->parent();
  LayoutRect* viewportRect = viewport ? LayoutRect::Of(*viewport) : nullptr;
  viewPortYSize = viewportRect ? viewportRect->extent().y : content->ParentRect().h;
  content->size = {width, viewPortYSize};
  LayoutRect* bodyRect = body ? LayoutRect::Of(*body->object()) : nullptr;
  const float b = bodyRect ? bodyRect->size.y : 0.0f;
  // Read again after the height was set to the viewport's, so the stored size ends up as the old
  // width with the viewport height, not the size found on opening.
  originalSizeDelta = content->size;
  content->size = {width, b + viewPortYSize};
  // Comments that arrived during the wait grew the old content; lay them out into the new one.
  if (!commentsList.empty()) {
    DestroyCommentItems();
    commentOffset = 0;
    InstantiateComments(false);
  }
  // The scroll position is a fraction of the content, with 1 at the top and 0 at the bottom, so it
  // is set only after the height and the comment items are in place.
  if (ScrollView* view = scrollview.get()) {
    view->StopMovement();
    view->SetVerticalNormalizedPosition(position);
  }
  positionToScrollTo = 1;
}

// The storyId must be set before the view is enabled, since RefreshComments builds its path from
// it at once. Paging is reset first so that this read asks for the newest page and not for one
// that ends at the previous story's boundary.
void StoryView::OnEnabled() {
  ++opening_;
  // The scroll view keeps its offset while the screen is away; a story opens at its top, also
  // after the reader's own comment asked the last opening to end at the bottom.
  positionToScrollTo = 1;
  if (ScrollView* view = scrollview.get()) {
    view->StopMovement();
    view->SetVerticalNormalizedPosition(1);
  }
  if (LayoutRect* content = scrollBoxContent.get()) viewPortYSize = ParentSetHeight(*content);
  dbReference = DatabaseRoot();
  ResetPaging();
  RefreshComments();
  StartRoutine(ExtendStoryViewContent());
}

void StoryView::OnDisabled() {
  ++opening_;
  StopAllRoutines();
  // Both flags are normally cleared by routines that have just been stopped. Left set,
  // commentPosting_ would block every later submission and waiting would block paging.
  commentPosting_ = false;
  waiting = false;
  commentsList.clear();
  commentsMap.clear();
  DestroyCommentItems();
  if (LayoutRect* content = scrollBoxContent.get()) content->size.y = CLOSED_CONTENT_HEIGHT;
  ResetPaging();
}

// An empty key is the sign for "no page loaded yet": RefreshComments then leaves out the end
// bound, and PlaceComments skips no boundary comment.
void StoryView::ResetPaging() {
  timestampOfNextComment = 0;
  keyOfNextComment.clear();
}

void StoryView::DestroyCommentItems() {
  SceneObject* parent = commentsParent.get();
  if (!parent) return;
  for (size_t i = 0; i < parent->childCount(); ++i) parent->child(i)->Destroy();
}

void StoryView::RefreshComments() {
  DestroyCommentItems();
  commentOffset = 0;
  if (!dbReference) return;
  BoardQuery query = dbReference->Child(BoardPaths::Comments(storyId))
                         .OrderByChild(BoardPaths::TIMESTAMP)
                         .Last(COMMENTS_PER_PAGE);
  bool loadAdditional = false;
  // The query takes the last entries up to the oldest comment already seen, ordered by timestamp,
  // with the key telling apart comments of equal timestamp. The bound is inclusive, so that
  // comment comes back too and PlaceComments drops it; if a page held 10, a further one would
  // bring at most 9 new comments.
  if (!keyOfNextComment.empty()) {
    query = query.EndAt(timestampOfNextComment, keyOfNextComment);
    loadAdditional = true;
  }
  Ref<StoryView> self(this);
  const uint64_t opening = opening_;
  query.ReadOnce().ContinueOnMainThread(
      [self, opening, loadAdditional](const TaskOutcome<BoardSnapshot>& outcome) {
        StoryView* view = self.get();
        if (view && view->opening_ == opening) view->PlaceComments(outcome, loadAdditional);
      });
}

// Moving opening_ makes reads already under way drop their results, which would otherwise mix into
// the emptied lists. The map must be emptied with the list, or the comments read again would be
// skipped as known.
void StoryView::ReloadComments() {
  ++opening_;
  commentsList.clear();
  commentsMap.clear();
  ResetPaging();
  RefreshComments();
}

// Adds a page to the list, newest first. Timestamps 10, 20, 30 set the boundary to 10 and are
// listed as 30, 20, 10. The next page, 5, 7, 10, drops the boundary comment, moves the boundary to
// 5 and appends 7, 5. A page that holds only the boundary comment adds nothing and leaves the
// boundary where it was.
void StoryView::PlaceComments(const TaskOutcome<BoardSnapshot>& outcome, bool loadAdditional) {
  if (!outcome.Succeeded()) return;
  retrievedComments = *outcome.value;
  const std::string boundary = keyOfNextComment;
  std::vector<CommentData> loaded;
  bool first = true;
  for (const BoardSnapshot& child : retrievedComments.Children()) {
    if (!boundary.empty() && child.Key() == boundary) continue;
    const int32_t timestamp = RecordReader::Timestamp(child);
    // The first child left is the page's oldest. It becomes the new boundary before the duplicate
    // test below, so paging moves on even when that comment is already listed.
    if (first) {
      timestampOfNextComment = timestamp;
      keyOfNextComment = child.Key();
      first = false;
    }
    // A comment can be known already, for example the reader's own, which AddComment lists without
    // a read.
    if (commentsMap.contains(child.Key())) continue;
    CommentData cd;
    cd.author = RecordReader::Text(child, "author");
    cd.age = RecordReader::Text(child, "age");
    cd.body = RecordReader::Text(child, "body");
    cd.authorId = RecordReader::Text(child, "authorId");
    cd.commentId = child.Key();
    cd.timestamp = timestamp;
    commentsMap[cd.commentId] = cd;
    loaded.push_back(std::move(cd));
  }
  std::reverse(loaded.begin(), loaded.end());
  commentsList.insert(commentsList.end(), std::make_move_iterator(loaded.begin()),
                      std::make_move_iterator(loaded.end()));
  // Another page may have been laid out since this one was asked for: start from a clean list.
  DestroyCommentItems();
  commentOffset = 0;
  InstantiateComments(loadAdditional);
}

// Loads older comments once the position drops below the limit, where 0 is the bottom. The test is
// written as a negated "less than", so a NaN position is refused too. The waiting flag keeps a run
// of scroll events from starting one read after another within a second.
void StoryView::LoadMoreComments(Vec2 position) {
  if (waiting || !(position.y < SCROLL_LIMIT)) return;
  commentOffset = 0;
  RefreshComments();
  StartRoutine(waitASecond());
}

Routine StoryView::waitASecond() {
  waiting = true;
  co_await WaitSeconds{1.0};
  waiting = false;
}

// Draws the whole of commentsList, not just the new entries, so callers destroy the old items
// first or each comment would appear twice. Offsets go down from the start: an item 120 tall with
// a margin of 10 puts the next one at -130.
void StoryView::InstantiateComments(bool loadAdditional) {
  SceneObject* parent = commentsParent.get();
  if (!parent) return;
  float a = loadAdditional ? commentOffset : 0.0f;
  for (const CommentData& cd : commentsList) {
    SceneObject* item = commentTemplate.Instantiate(parent);
    LayoutRect* rect = item ? LayoutRect::Of(*item) : nullptr;
    if (!rect) {
      if (item) item->Destroy();
      Log::Error("The comment template needs a rectangle on its root");
      return;
    }
    rect->SetLocalPosition({0, a});
    if (Comment* comment = item->GetComponent<Comment>()) {
      comment->SetAge(cd.age);
      comment->SetAuthor(cd.author);
      comment->SetBody(cd.body);
      comment->SetCommentAuthorId(cd.authorId);
      comment->SetStoryId(storyId);
      comment->SetCommentId(cd.commentId);
      comment->InitializationDone();
    }
    // The item's stack fits it to its texts, so the next item goes below its last line.
    if (auto* stack = item->GetComponent<VerticalStack>()) stack->Apply();
    // The content grows by the item's height when the bottom marker lies more than half that
    // height above the item's position. For an item at 100 with height 40, a marker at 130
    // triggers growth and one at 110 does not.
    if (bottomOfContent &&
        bottomOfContent->worldPosition().y > rect->worldPosition().y + rect->size.y / 2) {
      UpdateSizeOfContent(rect->size.y);
    }
    a -= rect->extent().y + commentsMargin;
    commentOffset = a;
  }
}

void StoryView::UpdateSizeOfContent(float size) {
  LayoutRect* content = scrollBoxContent.get();
  if (!content) return;
  // Only the height grows. The content is stretched to the viewport's width, so its set width is
  // a difference from that width: writing the laid-out width back into it would widen the
  // content by a whole viewport on every call.
  if (viewPortYSize < content->extent().y + size) content->size.y += size;
}

// The caller must pass an index. It is clamped to the list: for four comments, -3 inserts at 0 and
// 9 inserts at 4. The map takes its copy first, because the list insertion moves cd away.
void StoryView::AddToCommentsCollection(CommentData cd, std::optional<int> index) {
  assert(index.has_value());
  const size_t at = std::min(static_cast<size_t>(std::max(*index, 0)), commentsList.size());
  commentsMap[cd.commentId] = cd;
  commentsList.insert(commentsList.begin() + static_cast<std::ptrdiff_t>(at), std::move(cd));
}

// Index 0 puts the comment on top, in keeping with the newest-first order that PlaceComments
// builds.
void StoryView::AddComment(CommentData cd) {
  DestroyCommentItems();
  AddToCommentsCollection(std::move(cd), 0);
  InstantiateComments(false);
}

// Posts the text and lists the comment once the write is settled. The id is made before the write,
// so the board path, the record and the list entry share it. While commentPosting_ is set a second
// tap does nothing, which prevents double posts.
void StoryView::SubmitComment() {
  if (commentPosting_) return;
  const std::string text = commentBody ? commentBody->text() : std::string();
  if (text.empty()) {
    Toast("Cannot submit a blank comment");
    return;
  }
  if (!dbReference) dbReference = DatabaseRoot();
  if (!dbReference) return;
  const std::string commentId = dbReference->Child(BoardPaths::Comments(storyId)).NewChild().Key();
  const AppManager* app = AppManager::instance();
  const std::string author = AuthorName::Of(app ? app->currentUserName : std::nullopt);
  const std::string userId = app ? app->userId : std::string();
  const std::string age = DateTime::MonthDay(DateTime::LocalNow());
  CommentData written(author, age, text, userId, commentId);
  AwaitedWrites writes(Runtime::Get().services().Find<BoardDatabase>());
  writes.Add(dbReference->Child(BoardPaths::Comment(storyId, commentId)).SetJson(written.ToJson()));
  commentPosting_ = true;
  Ref<StoryView> self(this);
  const uint64_t opening = opening_;
  StartRoutine(AwaitedWrites::Announce(
      std::move(writes), {"a comment", "Comment Submitted", "There was an error posting your comment"},
      [self, opening, written](AwaitedWrites::State state) {
        StoryView* view = self.get();
        if (!view) return;
        view->commentPosting_ = false;
        // A refusal leaves the typed text in the field for another try. If the view has been
        // reopened or reloaded meanwhile, the comment is not added, as the list may now belong to
        // another story.
        if (state == AwaitedWrites::State::Refused || view->opening_ != opening) return;
        view->positionToScrollTo = 0;
        view->AddComment(written);
        if (view->commentBody) view->commentBody->SetText("");
      }));
}

// The local entries go at once, without waiting for the board to confirm. An id that is not in the
// map still has its removal sent, and then only logs a warning.
void StoryView::DeleteComment(std::string commentId) {
  if (!dbReference) dbReference = DatabaseRoot();
  Toaster* toaster = Toaster::toaster();
  if (dbReference && toaster) {
    AwaitedWrites writes(Runtime::Get().services().Find<BoardDatabase>());
    writes.Add(dbReference->Child(BoardPaths::Comment(storyId, commentId)).Remove());
    Ref<StoryView> self(this);
    const uint64_t opening = opening_;
    // Watched by the toaster, so a view closed meanwhile still hears of a refusal.
    toaster->StartRoutine(AwaitedWrites::Announce(
        std::move(writes),
        {"the removal of a comment", "Comment deleted", "The comment could not be deleted"},
        [self, opening](AwaitedWrites::State state) {
          StoryView* view = self.get();
          // Refused: the comment is still on the board; listing the page again brings it back.
          if (state == AwaitedWrites::State::Refused && view && view->opening_ == opening) {
            view->ResetPaging();
            view->RefreshComments();
          }
        }));
  }
  auto found = commentsMap.find(commentId);
  if (found == commentsMap.end()) {
    Log::Warning("Data not found for comment: " + commentId);
    return;
  }
  // Both collections drop the id. Were it left in commentsMap, the page read again after a refusal
  // would skip the comment as already known.
  std::erase_if(commentsList, [&](const CommentData& cd) { return cd.commentId == commentId; });
  commentsMap.erase(found);
}

// The string names stand apart from the C++ identifiers, so renaming a member in code does not
// change the name it is registered under.
void StoryView::Describe(SchemaBuilder<StoryView>& s) {
  s.Field("deleteButton", &StoryView::deleteButton)
      .Field("initialized", &StoryView::initialized)
      .Field("scrollBoxContent", &StoryView::scrollBoxContent)
      .Field("scrollview", &StoryView::scrollview)
      .Field("originalSizeDelta", &StoryView::originalSizeDelta)
      .Field("viewPortYSize", &StoryView::viewPortYSize)
      .Field("positionToScrollTo", &StoryView::positionToScrollTo)
      .Field("commentTemplate", &StoryView::commentTemplate)
      .Field("commentsParent", &StoryView::commentsParent)
      .Field("commentsMargin", &StoryView::commentsMargin)
      .Field("commentBody", &StoryView::commentBody)
      .Field("bottomOfContent", &StoryView::bottomOfContent)
      .Field("commentOffset", &StoryView::commentOffset)
      .Field("waiting", &StoryView::waiting)
      .Field("timestampOfNextComment", &StoryView::timestampOfNextComment)
      .Field("keyOfNextComment", &StoryView::keyOfNextComment)
      .Operation("InitializationDone", &StoryView::InitializationDone)
      .Operation("DeleteStory", &StoryView::DeleteStory)
      .Operation("AskToDeleteStory", &StoryView::AskToDeleteStory)
      .Operation("RefreshComments", &StoryView::RefreshComments)
      .Operation("LoadMoreComments", &StoryView::LoadMoreComments)
      .Operation("InstantiateComments", &StoryView::InstantiateComments)
      .Operation("UpdateSizeOfContent", &StoryView::UpdateSizeOfContent)
      .Operation("SubmitComment", &StoryView::SubmitComment)
      .Operation("DeleteComment", &StoryView::DeleteComment)
      .RoutineByName("ExtendStoryViewContent", &StoryView::ExtendStoryViewContent)
      .RoutineByName("waitASecond", &StoryView::waitASecond);
}

}  // namespace gh
