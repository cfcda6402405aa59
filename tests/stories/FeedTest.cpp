// The story feed and its panels: pages of ten by (timestamp, key), stories sharing a second,
// the paging guards, starting fresh on each activation, and what a panel shows of a record.
#include "platform/ui/LayoutRect.h"
#include "platform/ui/TextMarkup.h"
#include "stories/GetStories.h"
#include "stories/StoryPreview.h"
#include "tests/stories/StoryFixture.h"

namespace gh::test {
namespace {

class FeedTest : public StoryTest {
 protected:
  GetStories& Feed() { return Get<GetStories>("Menu/Screens/Stories"); }
  SceneObject* Page() { return Feed().page.get(); }
  std::vector<std::string> Titles() { return Texts(Page(), "Title"); }
  // Opens the feed and waits for its first page and the settle delay.
  void OpenFeed() {
    Show("Stories");
    ASSERT_TRUE(FramesUntil([&] { return Feed().finishedLoadingStories || NoStoriesShown(); }));
    Frames(30);
  }
  bool NoStoriesShown() { return Find("Menu/Screens/Stories/Empty")->activeSelf(); }
  // Pulls the feed to its bottom end and waits for the page.
  void PullToEnd() {
    Feed().AtEnd({0, 0});
    ASSERT_TRUE(FramesUntil([&] { return Feed().finishedLoadingStories; }));
  }
  static std::vector<std::string> Numbered(int from, int to) {
    std::vector<std::string> titles;
    for (int i = from; i < to; ++i) titles.push_back("Story " + std::to_string(i));
    return titles;
  }
};

struct PagingCase {
  int stories;
  std::vector<size_t> shownAfterEachPull;  // first page, then after each pull to the end
};

class FeedPagingTest : public FeedTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(FeedPagingTest, PagesOfTenOldestFirstThenAtMostNineNewEach) {
  const PagingCase& c = GetParam();
  SignInAs(ann_);
  for (int i = 0; i < c.stories; ++i) PostStory(ann_, "Story " + std::to_string(i), 1000 + i);
  board_->Flush();
  OpenFeed();
  for (size_t pull = 0; pull < c.shownAfterEachPull.size(); ++pull) {
    if (pull > 0) PullToEnd();
    EXPECT_EQ(Titles(), Numbered(0, static_cast<int>(c.shownAfterEachPull[pull]))) << pull;
  }
  EXPECT_FALSE(NoStoriesShown());
  // Panels go down from -10 in steps of their height plus the margin, and the content grows by
  // the same.
  SceneObject* page = Page();
  const float step = LayoutRect::Of(*page->child(0))->extent().y + Feed().storyMargin;
  for (size_t i = 0; i < page->childCount(); ++i)
    EXPECT_FLOAT_EQ(LayoutRect::Of(*page->child(i))->localPosition().y, -10 - step * i);
  EXPECT_FLOAT_EQ(LayoutRect::Of(*Find("Menu/Screens/Stories/Scroll/Content"))->size.y,
                  40 + step * page->childCount());
}

// With exactly ten, each further pull returns only the story placed last: nothing is added and
// paging stays possible.
INSTANTIATE_TEST_SUITE_P(Stories, FeedPagingTest,
                         ::testing::Values(PagingCase{10, {10, 10, 10}},
                                           PagingCase{25, {10, 19, 25, 25}}));

TEST_F(FeedTest, AnEmptyBoardShowsTheNoStoriesTextAndStopsPaging) {
  SignInAs(ann_);
  OpenFeed();
  EXPECT_TRUE(NoStoriesShown());
  EXPECT_FALSE(Feed().finishedLoadingStories);
  EXPECT_TRUE(Titles().empty());
}

TEST_F(FeedTest, StoriesPostedInTheSameSecondAreAllShownOnce) {
  SignInAs(ann_);
  for (int i = 0; i < 23; ++i) PostStory(ann_, "Story " + std::to_string(i), 5000);
  SignInAs(bob_);
  PostStory(bob_, "Story 23", 5000);
  PostStory(bob_, "Story 24", 5001);
  board_->Flush();
  OpenFeed();
  PullToEnd();
  PullToEnd();
  // Keys break the tie, and keys follow posting order.
  EXPECT_EQ(Titles(), Numbered(0, 25));
}

TEST_F(FeedTest, PullsAreIgnoredAboveTheLimitDuringTheSettleDelayAndWhileAPageIsRead) {
  SignInAs(ann_);
  for (int i = 0; i < 25; ++i) PostStory(ann_, "Story " + std::to_string(i), 1000 + i);
  board_->Flush();
  Show("Stories");
  ASSERT_TRUE(FramesUntil([&] { return Feed().finishedLoadingStories; }));
  ASSERT_FALSE(Feed().adjustmentsFinished);
  Feed().AtEnd({0, 0});  // within the 0.5 seconds
  Frames(30);
  ASSERT_TRUE(Feed().adjustmentsFinished);
  Feed().AtEnd({0, 0.3f});  // not below the limit
  Settle();
  EXPECT_EQ(Titles().size(), 10u);
  Feed().AtEnd({0, 0.29f});
  Feed().AtEnd({0, 0.29f});  // while that page is read
  ASSERT_TRUE(FramesUntil([&] { return Feed().finishedLoadingStories; }));
  Settle();
  EXPECT_EQ(Titles(), Numbered(0, 19));
}

TEST_F(FeedTest, EachActivationStartsFreshFromTheOldestStory) {
  SignInAs(ann_);
  for (int i = 0; i < 15; ++i) PostStory(ann_, "Story " + std::to_string(i), 1000 + i);
  board_->Flush();
  OpenFeed();
  PullToEnd();
  SceneObject* firstPage = Page();
  ASSERT_EQ(Titles().size(), 15u);

  Show("NewStory");
  EXPECT_EQ(Texts(firstPage, "Title").size(), 0u);  // its panels are destroyed
  EXPECT_EQ(Feed().lastKey, "");
  EXPECT_FLOAT_EQ(Feed().posY, -10);
  Show("Stories");
  EXPECT_NE(Page(), firstPage);
  // A page asked for in the activation that ended is dropped: leave before it arrives.
  Show("NewStory");
  Show("Stories");
  ASSERT_TRUE(FramesUntil([&] { return Feed().finishedLoadingStories; }));
  Settle();
  EXPECT_EQ(Titles(), Numbered(0, 10));
}

TEST_F(FeedTest, APanelShowsItsRecordWithAbsentMembersEmptyAndTypedMarkupAsTyped) {
  SceneObject* panel = rt().library().SharedTemplate("StoryPanel")->Instantiate(
      Find("Menu/Screens/Stories/Scroll/Content"));
  ASSERT_NE(panel, nullptr);
  StoryPreview& preview = *panel->GetComponent<StoryPreview>();
  auto shown = [&](const char* label) {
    std::string plain;
    std::vector<TextRun> runs;
    TextMarkup::Parse(panel->FindChild(label)->GetComponent<TextLabel>()->text, plain, runs);
    return plain;
  };

  TreeValue record = TreeValue::Object();
  record.Add("title", TreeValue::String("<b>Loud</b> & cold"));
  record.Add("author", TreeValue::String("Ann</b><b>"));
  record.Add("authorId", TreeValue::String("uid-1"));
  record.Add("votes", TreeValue::Integer(0));
  preview.Fill(BoardSnapshot("story-1", record));
  EXPECT_EQ(shown("Title"), "<b>Loud</b> & cold");
  EXPECT_EQ(shown("Author"), "By Ann</b><b>");
  EXPECT_EQ(panel->FindChild("Author")->GetComponent<TextLabel>()->text,
            "By <b>Ann&lt;/b>&lt;b></b>");
  EXPECT_EQ(shown("Votes"), "0 VOTES");
  EXPECT_EQ(shown("Body"), "");
  EXPECT_EQ(shown("Age"), "");
  EXPECT_EQ(preview.storyId, "story-1");
  EXPECT_EQ(preview.username, "Ann</b><b>");
  EXPECT_EQ(preview.authorId, "uid-1");

  preview.Fill(BoardSnapshot("story-2", TreeValue::Object()));
  EXPECT_EQ(shown("Title"), "");
  EXPECT_EQ(shown("Votes"), " VOTES");
  EXPECT_EQ(shown("Author"), "By ");
  EXPECT_EQ(preview.authorId, "");
}

}  // namespace
}  // namespace gh::test
