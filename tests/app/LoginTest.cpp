// The sign-in form: required fields, what the accounts service says, and the hand-over.
#include <gtest/gtest.h>

#include "accounts/LoginManager.h"
#include "accounts/LoginSceneNavigator.h"
#include "app/UIManager.h"
#include "notify/Toaster.h"
#include "platform/ui/TextInput.h"
#include "tests/app/BoardFixture.h"

namespace gh::test {
namespace {

// Loads the sign-in scene over an embedded board and calls the form's methods directly instead of
// pressing its buttons. Results are read from the toast, from the scenes loaded and from the board
// itself.
class LoginTest : public BoardAppTest {
 protected:
  void SetUp() override {
    BoardAppTest::SetUp();
    Load("LoginScene");
    form_ = Get("LoginScene/Form").GetComponent<LoginManager>();
    Frames(1);
  }
  void Fill(const Ref<TextInput>& input, const char* text) { input->SetText(text); }
  std::string ToastText() {
    return Get("LoginScene/Login/Toast/Text").GetComponent<TextLabel>()->text;
  }
  bool ToastShown() { return Shown("LoginScene/Login/Toast"); }
  // Waits for the toast or the menu request, whichever comes.
  bool Settle() {
    // Either outcome ends the wait, so a test must still check which one came. False means that
    // neither did before FramesUntil gave up.
    return FramesUntil([&] {
      return ToastShown() || rt().scenes().Find("MenuScene") != nullptr;
    });
  }

  LoginManager* form_ = nullptr;
};

// Each sign-up case leaves out one of the three fields and each log-in case one of two, so every
// check is met alone.
TEST_F(LoginTest, EmptyRequiredFieldsAskForEverythingAndSendNothing) {
  struct Case {
    const char* username;
    const char* email;
    const char* password;
  } signUp[] = {{"", "a@example.com", "password1"},
                {"Ann", "", "password1"},
                {"Ann", "a@example.com", ""}};
  for (const Case& c : signUp) {
    SCOPED_TRACE(std::string(c.username) + "|" + c.email + "|" + c.password);
    Fill(form_->username, c.username);
    Fill(form_->email, c.email);
    Fill(form_->password, c.password);
    form_->CreateAccount();
    EXPECT_TRUE(ToastShown());
    EXPECT_EQ(ToastText(), "Please fill out all fields");
    // Lets the toast run out, so the next round cannot pass on an old one: 3.2 seconds are 192
    // frames of 1/60.
    Seconds(3.2);
    EXPECT_FALSE(ToastShown());
  }
  const char* logIn[][2] = {{"", "password1"}, {"a@example.com", ""}};
  for (auto& c : logIn) {
    Fill(form_->emailLogin, c[0]);
    Fill(form_->passwordLogin, c[1]);
    form_->Login();
    EXPECT_EQ(ToastText(), "Please fill out all fields");
    Seconds(3.2);
  }
  Seconds(0.2);
  EXPECT_FALSE(board_->CurrentUser().has_value());  // no account was made
}

// Spaces are not empty to the form: the e-mail passes its check, and the refusal comes back from
// the service with a different text.
TEST_F(LoginTest, BlankFieldsGoToTheServiceWhichAnswersInAToast) {
  Fill(form_->username, "Ann");
  Fill(form_->email, "   ");
  Fill(form_->password, "password1");
  form_->CreateAccount();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(ToastShown());
  EXPECT_NE(ToastText(), "Please fill out all fields");
  EXPECT_FALSE(ToastText().empty());
  EXPECT_EQ(form_->email->text(), "   ");  // the form keeps what was typed
}

TEST_F(LoginTest, SignUpStoresTheNameThenOpensTheMenu) {
  Fill(form_->username, "Ann Bonny");
  Fill(form_->email, "ann@example.com");
  Fill(form_->password, "password1");
  form_->CreateAccount();
  // Changes the field while the request is under way; the name stored must be the one typed when
  // CreateAccount was called.
  Fill(form_->username, "changed after the request");
  ASSERT_TRUE(FramesUntil([&] { return rt().scenes().Find("MenuScene") != nullptr; }));
  ASSERT_TRUE(board_->CurrentUser().has_value());
  // Flushed before reading back, so that the checks do not race the write of the name.
  board_->Flush();
  EXPECT_EQ(StoredName(board_->CurrentUser()->userId), "Ann Bonny");
  auto record = board_->Root().Child("users/" + board_->CurrentUser()->userId).ReadOnce().Wait();
  ASSERT_TRUE(record.Succeeded()) << record.message;
  EXPECT_EQ(record.value->ChildrenCount(), 1u);  // only users/{uid}/username
}

TEST_F(LoginTest, ServiceErrorsAreShownAsTheyCome) {
  MakeUser("ann@example.com", "Ann");
  // MakeUser leaves its new account signed in, so the test signs out to start from the state the
  // form is meant for.
  board_->SignOut();
  Fill(form_->emailLogin, "ann@example.com");
  Fill(form_->passwordLogin, "wrong password");
  form_->Login();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(ToastShown());
  const std::string message = ToastText();
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("wrong password"), std::string::npos);  // the password is not echoed
  EXPECT_EQ(rt().scenes().Find("MenuScene"), nullptr);
  // The password must not turn up in the log either, at any level.
  for (const LogLine& l : Log::TakeLines()) EXPECT_EQ(l.text.find("wrong password"), std::string::npos);
}

TEST_F(LoginTest, ACanceledSignInSaysSo) {
  // A slow sign-up occupies the board's account thread; closing the board cancels the sign-in
  // queued behind it.
  CloseBoard();
  // The full-cost password hash is what makes the sign-up slow enough to keep the log-in waiting.
  OpenBoard(/*cheapHash=*/false);
  // The form got its board before this one was opened, so it is handed the new one.
  form_->auth = board_;
  auto busy = board_->CreateAccount("slow@example.com", "password1");
  Fill(form_->emailLogin, "ann@example.com");
  Fill(form_->passwordLogin, "password1");
  form_->Login();
  // The form's reference goes before CloseBoard drops the fixture's; while one is still held, the
  // board could stay open and answer the sign-in.
  form_->auth.reset();
  CloseBoard();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ToastText(), "Sign-in was canceled.");
}

// Groups must switch within the call itself, with no frame in between, while the change of scene
// is checked one frame later.
TEST_F(LoginTest, TheNavigatorShowsOneGroupAtATime) {
  auto* nav = Get("LoginScene/Form").GetComponent<LoginSceneNavigator>();
  EXPECT_TRUE(Shown("LoginScene/Login/Initial"));
  nav->SignUpToggle();
  EXPECT_TRUE(Shown("LoginScene/Login/SignUpForm"));
  EXPECT_FALSE(Shown("LoginScene/Login/Initial"));
  nav->LogInToggle();
  EXPECT_TRUE(Shown("LoginScene/Login/LogInForm"));
  EXPECT_FALSE(Shown("LoginScene/Login/SignUpForm"));
  nav->GoToMainMenuScene();
  Frames(1);
  EXPECT_EQ(rt().scenes().activeSceneName(), "MenuScene");
}

// Tries both sides of the limit, 41 and 40 characters. The refused name goes first because the
// accepted one opens the menu, after which waiting for MenuScene would prove nothing.
TEST_F(LoginTest, AUserNameOverFortyCharactersIsRefusedBeforeAnythingIsSent) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {std::string(41, 'N'), false},
      {std::string(40, 'N'), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    // Signed out in each round, so that a current user can only come from that round's request.
    board_->SignOut();
    Fill(form_->username, c.name.c_str());
    // The counter gives each round its own address, hunter1 and then hunter2, so the second cannot
    // fail as already taken.
    Fill(form_->email, ("hunter" + std::to_string(++n) + "@example.com").c_str());
    Fill(form_->password, "password1");
    form_->CreateAccount();
    if (!c.accepted) {
      EXPECT_TRUE(ToastShown());
      EXPECT_EQ(ToastText(), LoginManager::USER_NAME_TOO_LONG);
      // Frames and a flush give a request sent by mistake the chance to show up before the check
      // that nobody is signed in.
      Seconds(0.5);
      board_->Flush();
      EXPECT_FALSE(board_->CurrentUser().has_value());  // no account was made
      Seconds(3.0);
      continue;
    }
    ASSERT_TRUE(FramesUntil([&] { return rt().scenes().Find("MenuScene") != nullptr; }));
    board_->Flush();
    ASSERT_TRUE(board_->CurrentUser().has_value());
    EXPECT_EQ(StoredName(board_->CurrentUser()->userId), c.name);
  }
}

}  // namespace
}  // namespace gh::test
