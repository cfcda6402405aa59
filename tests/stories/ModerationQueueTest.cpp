// The moderators' queue on the board inside the app, whose first account (Ann) moderates it:
// what it lists of a reported story, and the decisions taken from it as they are stored.
#include <string>

#include "moderation/ModerationForm.h"
#include "moderation/ModerationQueue.h"
#include "notify/ConfirmDialog.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextInput.h"
#include "tests/stories/StoryFixture.h"

namespace gh::test {
namespace {

constexpr const char* ROWS = "Menu/Screens/Moderation/Scroll/Content";
constexpr const char* FORM = "Menu/Screens/ModerationItem/Scroll/Content/";

class ModerationQueueTest : public StoryTest {
 protected:
  void SetUp() override {
    StoryTest::SetUp();
    SignInAs(bob_);
    story_ = PostStory(bob_, "Buy cheap lanterns", 1);
    Hunter cas = SignUp("cas@example.com", "Cas");
    SignInAs(cas);
    Root()
        .Child("reports/" + story_ + "/" + cas.account.userId)
        .SetJson(R"({"reason":"spam","story":")" + story_ + R"(","comment":"","timestamp":1})");
    board_->Flush();
  }
  SceneObject* Rows() { return Find(ROWS); }
  // Opens the queue and waits for its first row to show `decision`.
  bool QueueShows(const std::string& decision) {
    Show("Options");
    Show("Moderation");
    return FramesUntil([&] {
      std::vector<std::string> shown = Texts(Rows(), "Decision");
      return shown.size() == 1 && shown[0] == decision;
    });
  }
  void OpenRow() {
    Rows()->child(0)->GetComponent<Button>()->Click();
    Frames(2);
  }
  void Act(const std::string& button, const std::string& reason) {
    Get<TextInput>(std::string(FORM) + "Reason").SetText(reason);
    Get<Button>(FORM + button).Click();
    Frames(1);
  }
  std::string Message() { return LabelText(std::string(FORM) + "Message"); }

  std::string story_;
};

TEST_F(ModerationQueueTest, AModeratorHidesThenDeletesAReportedStoryWithAReason) {
  SignInAs(ann_);
  ASSERT_TRUE(QueueShows("No decision yet"));
  EXPECT_EQ(Texts(Rows(), "Heading")[0], "Story by Bob");
  EXPECT_EQ(Texts(Rows(), "Text")[0], "Buy cheap lanterns \xE2\x80\x94 Body of Buy cheap lanterns");
  EXPECT_EQ(Texts(Rows(), "Reports")[0], "1 reporter: spam 1");

  OpenRow();
  Act("Hide", "  ");
  EXPECT_EQ(Message(), ModerationForm::ASK_REASON);
  Settle();
  EXPECT_FALSE(Read("moderation/" + story_).Exists()) << "a decision without a reason was sent";

  Act("Hide", "A shop's advert.");
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == ModerationForm::HIDDEN; }));
  BoardSnapshot decision = Read("moderation/" + story_);
  EXPECT_EQ(decision.Child("state").Text(), "hidden");
  EXPECT_EQ(decision.Child("why").Text(), "A shop's advert.");
  EXPECT_EQ(decision.Child("by").Text(), ann_.account.userId);
  ASSERT_TRUE(QueueShows("Hidden: A shop's advert."));

  OpenRow();
  Act("Delete", "Adverts go.");
  ConfirmDialog* confirm = ConfirmDialog::main();
  ASSERT_TRUE(confirm && confirm->open()) << "deleting asks once more";
  confirm->Confirm();
  ToastsEnd();
  ASSERT_TRUE(FramesUntil([&] { return ToastText() == ModerationForm::DELETED; }));
  EXPECT_FALSE(Read("stories/" + story_).Exists());
  EXPECT_EQ(Read("moderation/" + story_ + "/state").Text(), "deleted");
  ASSERT_TRUE(QueueShows("Deleted: Adverts go."));
  EXPECT_EQ(Texts(Rows(), "Text")[0], ReportedItem::GONE) << "what was deleted is listed as gone";
}

TEST_F(ModerationQueueTest, AnyoneElseIsRefusedTheQueueAndTheDecisionsAndIsToldWhy) {
  SignInAs(bob_);
  Show("Options");
  Show("Moderation");
  ASSERT_TRUE(FramesUntil([&] {
    return LabelText("Menu/Screens/Moderation/Problem") == ModerationQueue::NOT_MODERATOR;
  }));
  EXPECT_TRUE(Texts(Rows(), "Decision").empty());
  EXPECT_FALSE(Find("Menu/Screens/Options/Scroll/Content/Moderation")->activeSelf())
      << "the way to the queue is offered to someone who does not moderate";

  // A form opened all the same (the board, not the app, decides who moderates).
  ReportedItem item;
  item.itemId = item.storyId = story_;
  Get<ModerationForm>("Menu/Screens/ModerationItem").Open(item);
  Show("ModerationItem");
  for (const char* action : {"Hide", "Restore"}) {
    Act(action, "Not mine to decide.");
    ASSERT_TRUE(FramesUntil([&] { return Message() == ModerationForm::NOT_MODERATOR; })) << action;
    Get<TextLabel>(std::string(FORM) + "Message").SetText("");
  }
  Settle();
  SignInAs(ann_);  // only a moderator may read the decisions
  EXPECT_FALSE(Read("moderation/" + story_).Exists());
}

}  // namespace
}  // namespace gh::test
