// The story view and its comments: author-only deletion of the story and of comments, paging of
// comments by (timestamp, key), the one-second guard, submitting, and the content's height.
#include "board/Board.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "stories/Comment.h"
#include "stories/GetStories.h"
#include "stories/StoryPreview.h"
#include "stories/StoryView.h"
#include "tests/stories/StoryFixture.h"

namespace gh::test {
namespace {

class StoryViewTest : public StoryTest {
 protected:
  StoryView& View() { return Get<StoryView>("Menu/Screens/StoryView"); }
  SceneObject* CommentsParent() { return Find("Menu/Screens/StoryView/Scroll/Content/Comments"); }
  std::vector<std::string> Bodies() { return Texts(CommentsParent(), "Body"); }
  // Opens the story through a feed panel, as a tap does, and waits for the first comments.
  void Open(const std::string& storyId) {
    Show("Stories");
    GetStories& feed = Get<GetStories>("Menu/Screens/Stories");
    ASSERT_TRUE(FramesUntil([&] { return feed.finishedLoadingStories; }));
    SceneObject* page = feed.page.get();
    for (size_t i = 0; i < page->childCount(); ++i) {
      auto* preview = page->child(i)->GetComponent<StoryPreview>();
      if (preview->storyId != storyId) continue;
      preview->FillOutStoryView();
      UIManager::instance()->TransitionToStoryView(Find("Menu/Screens/StoryView"));
      Frames(1);
      Settle();
      return;
    }
    FAIL() << "no panel for " << storyId;
  }
  void Pull() {
    View().LoadMoreComments({0, -0.05f});
    Settle();
  }
  static std::vector<std::string> Newest(int from, int downTo) {
    std::vector<std::string> bodies;
    for (int i = from; i >= downTo; --i) bodies.push_back("c" + std::to_string(i));
    return bodies;
  }
};

TEST_F(StoryViewTest, CommentsComeFifteenNewestFirstThenOlderOnesBelowOncePerSecond) {
  for (int32_t second : {0, 1}) {  // distinct seconds, then all in one second
    SCOPED_TRACE(second);
    SignInAs(ann_);
    std::string story = PostStory(ann_, "Haunted " + std::to_string(second), 1000 + second);
    SignInAs(bob_);
    for (int i = 0; i < 20; ++i)
      PostComment(bob_, story, "c" + std::to_string(i), second ? 7000 : 7000 + i);
    board_->Flush();
    Open(story);
    EXPECT_EQ(Bodies(), Newest(19, 5));
    Pull();
    EXPECT_EQ(Bodies(), Newest(19, 0));
    // Items go down one below the other.
    float last = 1;
    for (size_t i = 0; i < CommentsParent()->childCount(); ++i) {
      SceneObject* item = CommentsParent()->child(i);
      if (item->destroyed()) continue;
      EXPECT_LT(LayoutRect::Of(*item)->localPosition().y, last);
      last = LayoutRect::Of(*item)->localPosition().y;
    }
    Show("Stories");  // close the view
    Settle();
  }
}

TEST_F(StoryViewTest, PullsWithinASecondOrAboveTheBottomEndLoadNothing) {
  SignInAs(ann_);
  std::string story = PostStory(ann_, "Haunted", 1000);
  for (int i = 0; i < 40; ++i) PostComment(ann_, story, "c" + std::to_string(i), 7000 + i);
  board_->Flush();
  Open(story);
  View().LoadMoreComments({0, 0});  // at the bottom end, not past it
  Settle();
  EXPECT_EQ(Bodies().size(), 15u);
  Pull();
  EXPECT_EQ(Bodies().size(), 29u);
  Pull();  // within the second
  EXPECT_EQ(Bodies().size(), 29u);
  Frames(static_cast<int>(1.0 / STEP) + 1);
  Pull();
  EXPECT_EQ(Bodies(), Newest(39, 0));
}

TEST_F(StoryViewTest, OnlyTheAuthorSeesAndUsesTheDeleteButtons) {
  SignInAs(ann_);
  std::string annStory = PostStory(ann_, "Ann's", 1000);
  PostComment(ann_, annStory, "by Ann", 7000);
  SignInAs(bob_);
  PostComment(bob_, annStory, "by Bob", 7001);
  board_->Flush();

  Open(annStory);
  EXPECT_FALSE(Find("Menu/Screens/StoryView/DeleteStory")->activeSelf());
  ASSERT_EQ(Bodies(), (std::vector<std::string>{"by Bob", "by Ann"}));
  SceneObject* bobsItem = CommentsParent()->child(0);
  SceneObject* annsItem = CommentsParent()->child(1);
  EXPECT_TRUE(bobsItem->FindChild("Delete")->activeSelf());
  EXPECT_FALSE(annsItem->FindChild("Delete")->activeSelf());
  // Bob can neither delete Ann's comment nor her story.
  annsItem->GetComponent<Comment>()->DeleteComment();
  View().DeleteStory();
  Settle();
  EXPECT_EQ(ToastText(), "");
  EXPECT_TRUE(Read(BoardPaths::Story(annStory)).Exists());
  EXPECT_EQ(Read(BoardPaths::Comments(annStory)).ChildrenCount(), 2u);
  // Bob deletes his own comment.
  bobsItem->GetComponent<Comment>()->DeleteComment();
  Settle();
  EXPECT_EQ(ToastText(), "Comment deleted");
  EXPECT_EQ(Bodies(), (std::vector<std::string>{"by Ann"}));
  EXPECT_EQ(Read(BoardPaths::Comments(annStory)).ChildrenCount(), 1u);
  View().DeleteComment("not-loaded");
  bool warned = false;
  for (const LogLine& line : Log::TakeLines())
    warned = warned || line.text == "Data not found for comment: not-loaded";
  EXPECT_TRUE(warned);
  ToastsEnd();  // the removal of the comment not listed says "Comment deleted" too

  // Ann deletes her story: it goes with its comments and her story flag.
  Show("Stories");
  SignInAs(ann_);
  Open(annStory);
  EXPECT_TRUE(Find("Menu/Screens/StoryView/DeleteStory")->activeSelf());
  ToastsEnd();
  View().DeleteStory();
  Settle();
  EXPECT_EQ(ToastText(), "Story Deleted");
  EXPECT_FALSE(Read(BoardPaths::Story(annStory)).Exists());
  EXPECT_FALSE(Read(BoardPaths::UserStory(ann_.account.userId, annStory)).Exists());
}

TEST_F(StoryViewTest, SubmittingAComment) {
  SignInAs(ann_);
  std::string story = PostStory(ann_, "Haunted", 1000);
  PostComment(ann_, story, "older", 7000);
  board_->Flush();
  Open(story);
  TextInput& input = Get<TextInput>("Menu/Screens/StoryView/CommentInput/Field");

  View().SubmitComment();
  EXPECT_EQ(ToastText(), "Cannot submit a blank comment");
  board_->Flush();
  EXPECT_EQ(Read(BoardPaths::Comments(story)).ChildrenCount(), 1u);

  SignInAs(Hunter{bob_.email, "", bob_.account});  // no user name known
  ToastsEnd();
  // Refused by the board (too long): said so, logged, nothing listed, the text kept.
  const std::string tooLong(2001, 'o');
  input.SetText(tooLong);
  View().SubmitComment();
  Settle();
  EXPECT_EQ(ToastText(), Board::PERMISSION_DENIED);  // the reason goes to the log
  EXPECT_EQ(input.text(), tooLong);
  EXPECT_EQ(Bodies(), (std::vector<std::string>{"older"}));
  bool logged = false;
  for (const LogLine& line : Log::TakeLines())
    logged = logged || line.text.starts_with("The board refused a comment (permission_denied)");
  EXPECT_TRUE(logged);
  ToastsEnd();

  input.SetText("I heard it <b>too</b>");
  View().SubmitComment();
  View().SubmitComment();  // a double tap posts once
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == "Comment Submitted"; })) << ToastText();
  EXPECT_EQ(input.text(), "");
  EXPECT_FLOAT_EQ(View().positionToScrollTo, 0);
  EXPECT_EQ(Bodies(), (std::vector<std::string>{"I heard it &lt;b>too&lt;/b>", "older"}));
  EXPECT_TRUE(CommentsParent()->child(CommentsParent()->childCount() - 2)->FindChild("Delete")
                  ->activeSelf());
  board_->Flush();
  BoardSnapshot stored = Read(BoardPaths::Comments(story));
  ASSERT_EQ(stored.ChildrenCount(), 2u);
  BoardSnapshot mine = stored.Children()[1];
  EXPECT_EQ(mine.Child("body").Text(), "I heard it <b>too</b>");
  EXPECT_EQ(mine.Child("author").Text(), "Anonymous");
  EXPECT_EQ(mine.Child("authorId").Text(), bob_.account.userId);
  EXPECT_EQ(mine.Child("commentId").Text(), mine.Key());
}

TEST_F(StoryViewTest, ContentIsTheViewportPlusTheBodyAfterOpeningAnd300AfterClosing) {
  SignInAs(ann_);
  std::string story = PostStory(ann_, "Haunted", 1000);
  board_->Flush();
  Open(story);
  LayoutRect& content = Get<LayoutRect>("Menu/Screens/StoryView/Scroll/Content");
  LayoutRect& body = Get<LayoutRect>("Menu/Screens/StoryView/Scroll/Content/Body");
  Frames(static_cast<int>(0.5 / STEP) + 2);
  EXPECT_FLOAT_EQ(content.size.y, View().viewPortYSize + body.size.y);
  Show("Stories");
  EXPECT_FLOAT_EQ(content.size.y, 300);
  EXPECT_TRUE(View().commentsList.empty());
}

// What the page lays out stays inside the viewport's width, whatever the comments: the content
// is stretched to the viewport, and growing it for comments must not widen it.
TEST_F(StoryViewTest, ThePageKeepsTheViewportsWidthWithAnyComments) {
  const std::string wrapping =
      "We heard knocking from inside the wall, three times, then the radio turned itself on and "
      "played static until morning; nobody in the house slept again that week.";
  struct Case {
    const char* name;
    std::vector<std::string> comments;
  };
  const Case cases[] = {
      {"two", {"first", "second"}},
      {"one that wraps", {wrapping}},
      {"thirty", std::vector<std::string>(30, wrapping)},
  };
  int32_t at = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInAs(ann_);
    const std::string story = PostStory(ann_, c.name, ++at);
    for (const std::string& body : c.comments) PostComment(ann_, story, body, ++at);
    board_->Flush();
    Open(story);
    Frames(static_cast<int>(0.5 / STEP) + 2);  // the content is fitted after half a second
    View().LoadMoreComments({0, -0.05f});      // and older comments are laid out below
    Settle();
    const Rect viewport = Get<LayoutRect>("Menu/Screens/StoryView/Scroll").worldRect();
    const Rect content = Get<LayoutRect>("Menu/Screens/StoryView/Scroll/Content").worldRect();
    EXPECT_FLOAT_EQ(content.w, viewport.w);
    std::vector<SceneObject*> labels;
    for (const char* name : {"Title", "Author", "Votes", "Body"})
      labels.push_back(Find(std::string("Menu/Screens/StoryView/Scroll/Content/") + name));
    size_t items = 0;
    for (size_t i = 0; i < CommentsParent()->childCount(); ++i) {
      SceneObject* item = CommentsParent()->child(i);
      if (item->destroyed()) continue;
      ++items;
      for (const char* name : {"Author", "Body", "Delete"}) labels.push_back(item->FindChild(name));
    }
    EXPECT_EQ(items, std::min<size_t>(c.comments.size(), 29));
    for (SceneObject* label : labels) {
      ASSERT_NE(label, nullptr);
      const Rect r = LayoutRect::Of(*label)->worldRect();
      EXPECT_GE(r.x, viewport.x) << label->name();
      EXPECT_LE(r.x + r.w, viewport.x + viewport.w) << label->name();
    }
    Show("Stories");
  }
}

// A story opened again, after it was scrolled, starts at its top, at once and after it is fitted.
TEST_F(StoryViewTest, AStoryOpenedAgainStartsAtItsTop) {
  SignInAs(ann_);
  const std::string story = PostStory(ann_, "Tall", 1000);
  for (int i = 0; i < 15; ++i) PostComment(ann_, story, "c" + std::to_string(i), 2000 + i);
  board_->Flush();
  Open(story);
  Frames(static_cast<int>(0.5 / STEP) + 2);
  ScrollView& scroll = Get<ScrollView>("Menu/Screens/StoryView/Scroll");
  ASSERT_GT(scroll.range(), 0);
  scroll.SetVerticalNormalizedPosition(0.2f);
  // Also after the reader's own comment, which the open view lists first.
  Get<TextInput>("Menu/Screens/StoryView/CommentInput/Field").SetText("me too");
  View().SubmitComment();
  Show("Stories");
  Open(story);
  EXPECT_FLOAT_EQ(scroll.offset(), 0);
  Frames(static_cast<int>(0.5 / STEP) + 2);
  EXPECT_FLOAT_EQ(scroll.offset(), 0);
}

}  // namespace
}  // namespace gh::test
