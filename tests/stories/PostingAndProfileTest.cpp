// The new-story form (refusals, the stored record and story flag, one post per press, a user
// without a stored name) and the profile page (counts, joining month in UTC, batches of five).
#include <ctime>

#include "board/Board.h"
#include "board/PostingLimits.h"
#include "platform/core/DateTime.h"
#include "platform/ui/TextInput.h"
#include "stories/NewStory.h"
#include "stories/ProfileScript.h"
#include "tests/stories/StoryFixture.h"

namespace gh::test {
namespace {

class PostingTest : public StoryTest {
 protected:
  NewStory& Form() { return Get<NewStory>("Menu/Screens/NewStory"); }
  TextInput& Title() { return Get<TextInput>("Menu/Screens/NewStory/Title"); }
  TextInput& Body() { return Get<TextInput>("Menu/Screens/NewStory/Body"); }
  size_t StoriesStored() { return Read(BoardPaths::STORIES).ChildrenCount(); }
};

TEST_F(PostingTest, ATitleAndABodyAreBothNeeded) {
  SignInAs(ann_);
  Show("NewStory");
  const std::pair<const char*, const char*> refused[] = {{"", ""}, {"Title", ""}, {"", "Body"}};
  for (const auto& [title, body] : refused) {
    Title().SetText(title);
    Body().SetText(body);
    Form().SubmitStory();
    EXPECT_EQ(ToastText(), "Your story must have a title and a body") << title << "/" << body;
    Settle();
    EXPECT_EQ(StoriesStored(), 0u);
    EXPECT_EQ(Title().text(), title);
  }
}

TEST_F(PostingTest, APostIsStoredWithTheUsersFlagOnceAndTheFormGoesBack) {
  SignInAs(ann_);
  Show("Stories");
  Show("NewStory");
  Title().SetText(" ");  // blanks are text
  Body().SetText("The lights went out at midnight.");
  const int32_t before = DateTime::UnixSecondsNow();
  Form().SubmitStory();
  Form().SubmitStory();  // a double tap posts once
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == "Story posted successfully"; }));
  Frames(2);
  EXPECT_EQ(Title().text(), "");
  EXPECT_EQ(Body().text(), "");
  EXPECT_TRUE(Find("Menu/Screens/Stories")->activeSelf());  // back where the user came from
  board_->Flush();
  BoardSnapshot stories = Read(BoardPaths::STORIES);
  ASSERT_EQ(stories.ChildrenCount(), 1u);
  BoardSnapshot story = stories.Children()[0];
  EXPECT_EQ(story.Child("title").Text(), " ");
  EXPECT_EQ(story.Child("content").Text(), "The lights went out at midnight.");
  EXPECT_EQ(story.Child("author").Text(), "Ann");
  EXPECT_EQ(story.Child("authorId").Text(), ann_.account.userId);
  EXPECT_EQ(story.Child("votes").Text(), "0");
  EXPECT_EQ(story.Child("appVersion").Text(), "110621");
  EXPECT_GE(std::stoll(story.Child("timestamp").Text()), before);
  EXPECT_LE(std::stoll(story.Child("timestamp").Text()), DateTime::UnixSecondsNow());
  EXPECT_EQ(Read(BoardPaths::UserStory(ann_.account.userId, story.Key())).Text(), "true");
}

// The board refuses a title over 200 characters: the form says so, keeps what was typed and stays
// open, the refusal is logged, and nothing is stored.
TEST_F(PostingTest, ARefusedPostSaysWhyAndKeepsTheForm) {
  SignInAs(ann_);
  Show("Stories");
  Show("NewStory");
  const std::string title(201, 't');
  Title().SetText(title);
  Body().SetText("It was a long night.");
  Form().SubmitStory();
  const std::string refused = Board::PERMISSION_DENIED;  // the reason goes to the log
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == refused; })) << ToastText();
  EXPECT_EQ(Title().text(), title);
  EXPECT_EQ(Body().text(), "It was a long night.");
  EXPECT_TRUE(Find("Menu/Screens/NewStory")->activeSelf());
  bool logged = false;
  for (const LogLine& line : Log::TakeLines())
    logged = logged || line.text.starts_with("The board refused a story (permission_denied)");
  EXPECT_TRUE(logged);
  board_->Flush();
  EXPECT_EQ(Read(BoardPaths::STORIES).ChildrenCount(), 0u);
// The form's confirmation shows at once; a post the board then refuses says why.
// A post the board refuses because the poster is suspended says why.
  SignInAs(ann_);  // the board's first account: its moderator
  ASSERT_TRUE(Root()
                  .Child("suspensions/" + bob_.account.userId)
                  .SetJson(R"({"untilMs":99999999999999,"why":"Flooding.","by":")" +
                           ann_.account.userId + "\"}")
                  .Wait()
                  .Succeeded());
  SignInAs(bob_);
  Show("Stories");
  Show("NewStory");
  Title().SetText("Again");
  Body().SetText("And again.");
  Form().SubmitStory();
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == PostingLimits::SUSPENDED; }));
  board_->Flush();
  EXPECT_EQ(StoriesStored(), 0u);
}

TEST_F(PostingTest, AUserWithoutAStoredNamePostsAsAnonymous) {
  Hunter nameless = SignUp("cas@example.com", "");
  SignInAs(nameless);
  Show("NewStory");
  Title().SetText("Cold spot");
  Body().SetText("By the stairs.");
  Form().SubmitStory();
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == "Story posted successfully"; }));
  board_->Flush();
  EXPECT_EQ(Read(BoardPaths::STORIES).Children()[0].Child("author").Text(), "Anonymous");
}

class ProfileTest : public StoryTest {
 protected:
  ProfileScript& Profile() { return Get<ProfileScript>("Menu/Screens/Profile"); }
  size_t Panels() {
    size_t n = 0;
    for (const Ref<SceneObject>& page : Profile().storyPages) n += Texts(page.get(), "Title").size();
    return n;
  }
};

TEST_F(ProfileTest, CountsJoiningMonthAndStoriesInBatchesOfFive) {
  SignInAs(bob_);
  PostStory(bob_, "Not Ann's", 900);
  SignInAs(ann_);
  for (int i = 0; i < 12; ++i) PostStory(ann_, "Story " + std::to_string(i), 1000 + i);
  board_->Flush();
  UIManager::instance()->ToggleScreen(Find("Menu/Screens/Profile"));
  Profile().LoadMoreStories({0, 0});  // before the user data: nothing to ask for
  ASSERT_TRUE(FramesUntil([&] { return Panels() == 5; }));
  EXPECT_EQ(LabelText("Menu/Screens/Profile/Card/Username"), "Ann");
  EXPECT_EQ(LabelText("Menu/Screens/Profile/Card/Count"), "12");
  EXPECT_EQ(LabelText("Menu/Screens/Profile/Card/StoriesText"), "12 stories");
  std::tm joined = DateTime::Utc(ann_.account.createdAtMs / 1000);
  EXPECT_EQ(LabelText("Menu/Screens/Profile/Card/Joined"), DateTime::MonthYear(joined));
  for (size_t expected : {10u, 12u, 12u}) {
    Profile().LoadMoreStories({0, 0.05f});
    Settle();
    EXPECT_EQ(Panels(), expected);
  }
  Profile().LoadMoreStories({0, 0.1f});  // not below 0.1
  Settle();
  EXPECT_EQ(Panels(), 12u);

  Show("Stories");
  EXPECT_TRUE(Profile().storyPages.empty());
}

TEST_F(ProfileTest, TheStoryCountReadsInTheRightNumber) {
  const struct {
    int stories;
    const char* text;
    const char* caption;
  } cases[] = {{0, "0 stories", "stories"}, {1, "1 story", "story"}, {2, "2 stories", "stories"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Hunter hunter = SignUp("count" + std::to_string(c.stories) + "@example.com", "Counter");
    SignInAs(hunter);
    for (int i = 0; i < c.stories; ++i) PostStory(hunter, "Story", 1000 + i);
    board_->Flush();
    Show("Profile");
    const std::string count = std::to_string(c.stories);
    ASSERT_TRUE(FramesUntil([&] { return LabelText("Menu/Screens/Profile/Card/Count") == count; }));
    EXPECT_EQ(LabelText("Menu/Screens/Profile/Card/StoriesText"), c.text);
    EXPECT_EQ(LabelText("Menu/Screens/Profile/Card/CountCaption"), c.caption);
    EXPECT_TRUE(FramesUntil([&] { return Panels() == static_cast<size_t>(c.stories); }));
    Show("Stories");
  }
}

}  // namespace
}  // namespace gh::test
