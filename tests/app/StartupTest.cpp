// App start: the intro, the background music, the sign-in state, sign-out and sign-in again.
#include <gtest/gtest.h>

#include "accounts/LoginManager.h"
#include "app/AppManager.h"
#include "app/UIManager.h"
#include "platform/ui/TextInput.h"
#include "tests/app/BoardFixture.h"

namespace gh::test {
namespace {

// Starts the app from its first scene with the test board as the account server and follows it to
// the login form or the menu. The intro plays first; after it, the sign-in state decides which
// scene opens and the music begins. AppManager moves to the persistent scene and carries the user,
// the name and the music from scene to scene. A test that needs a signed-in user makes one before
// it starts the runtime, and then waits for scenes by polling frames.
class StartupTest : public BoardAppTest {
 protected:
  // Each link may be missing: there is no manager before the start scene loads, and a hand-built
  // one may have no music. Either case counts as not playing.
  bool MusicPlaying() {
    AppManager* app = AppManager::instance();
    return app && app->bgMusic && app->bgMusic->IsPlaying();
  }
  bool InMenu() { return rt().scenes().Find("MenuScene") != nullptr; }
  bool InLogin() { return rt().scenes().Find("LoginScene") != nullptr; }
};

// Matches whole lines, not parts of them, so a longer message that contains the text is not
// counted.
int Count(const std::vector<LogLine>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines) n += l.text == text;
  return n;
}

TEST_F(StartupTest, WithoutAUserTheLoginFormOpensOnTopAfterTheIntro) {
  Load("StartScene");
  ASSERT_NE(AppManager::instance(), nullptr);
  // The surface stays hidden until the video is ready, so that no empty picture shows first.
  EXPECT_FALSE(AppManager::instance()->introSurface->enabled());
  ASSERT_TRUE(FramesUntil([&] { return AppManager::instance()->introSurface->enabled(); }, 1.0));
  Seconds(1.0);
  EXPECT_FALSE(MusicPlaying());  // not before the intro has finished
  EXPECT_FALSE(InLogin());
  ASSERT_TRUE(FramesUntil([&] { return InLogin(); }));
  EXPECT_TRUE(MusicPlaying());
  EXPECT_FALSE(AppManager::instance()->introSurface->enabled());
  EXPECT_NE(rt().scenes().Find("StartScene"), nullptr);  // loaded on top
  EXPECT_EQ(rt().scenes().activeSceneName(), "StartScene");
  auto lines = Log::TakeLines();
  for (const char* text : {"OnVideoComplete// Play", "OnVideoComplete// FinishedPlaying",
                           "Media Player Event: ReadyToPlay", "Media Player Event: FinishedPlaying"}) {
    // Exactly one of each: a repeated finish event could open the next scene twice.
    EXPECT_EQ(Count(lines, text), 1) << text;
  }
}

TEST_F(StartupTest, ASignedInUserGoesToTheMenuWithTheirName) {
  struct Case {
    const char* name;  // "" for a record without "username"
  } cases[] = {{"Casper"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardUser user = MakeUser(std::string("u") + c.name + "@example.com", c.name);
    // The user is signed in before this start, so the app finds a session already there instead of
    // seeing a sign-in happen.
    StartRuntime();
    // Drops the lines logged so far, so the counts below belong to this start alone.
    Log::TakeLines();
    Load("StartScene");
    ASSERT_TRUE(FramesUntil([&] { return InMenu(); }));
    AppManager* app = AppManager::instance();
    EXPECT_EQ(app->userId, user.userId);
    // The marker tells a missing name from an empty one: a record without a name must leave the
    // optional unset, not holding "".
    EXPECT_EQ(app->currentUserName.value_or("<absent>"), *c.name ? c.name : "<absent>");
    EXPECT_EQ(rt().scenes().Find("StartScene"), nullptr);
    // The start scene has been unloaded; the manager survives because it now lives in the
    // persistent scene.
    EXPECT_EQ(app->object()->scene(), &rt().scenes().persistentScene());
    // Leaves time for a login form opened late by mistake to show up.
    Seconds(0.5);
    EXPECT_FALSE(InLogin());
    EXPECT_TRUE(MusicPlaying());
    auto lines = Log::TakeLines();
    EXPECT_EQ(Count(lines, "This also Runs"), 1);  // one state notice on subscribe
    EXPECT_EQ(Count(lines, "User is auto signing in"), 1);
    board_->SignOut();
  }
}

TEST_F(StartupTest, TheMusicFadesOutUnderEveryToolAndComesBackInTheMenu) {
  MakeUser("ann@example.com", "Ann");
  StartRuntime();
  Load("StartScene");
  ASSERT_TRUE(FramesUntil([&] { return InMenu(); }));
  // This pointer stays good across the scene changes below, because the player is held by the
  // manager that persists.
  AudioPlayer* music = AppManager::instance()->bgMusic.get();
  ASSERT_TRUE(MusicPlaying());
  const float configured = music->volume();
  for (const char* tool : {"PortalScene", "SpiritBoxScene"}) {
    SCOPED_TRACE(tool);
    UIManager::instance()->TransitionToTool(tool);
    Seconds(AppManager::MUSIC_FADE_SECONDS / 2);
    EXPECT_TRUE(MusicPlaying()) << "a fade, not a cut";
    // Half way through, an even fade would be at 0.5 of the configured volume; the bound of 0.75
    // leaves room for frame steps.
    EXPECT_LT(music->volume(), configured * 0.75f);
    ASSERT_TRUE(FramesUntil([&] { return rt().scenes().Find(tool) != nullptr; }));
    Seconds(AppManager::MUSIC_FADE_SECONDS);
    EXPECT_FALSE(MusicPlaying()) << "no music under the tool";
    // The instance is fetched again, since the menu's manager went away with its scene.
    UIManager::instance()->TransitionToScene("MenuScene");
    ASSERT_TRUE(FramesUntil([&] { return InMenu(); }));
    EXPECT_TRUE(MusicPlaying()) << "the music is back in the menu";
    // The volume must be exactly the configured one; a fade that left its last value behind would
    // bring the music back silent.
    EXPECT_EQ(music->volume(), configured);
  }
}

TEST_F(StartupTest, ABrokenIntroDoesNotKeepTheAppOnTheStartScene) {
  Scene& scene = rt().scenes().CreateScene("Start");
  SceneObject& video = scene.CreateRoot("Video");
  video.SetActive(false);
  auto& player = video.AddComponent<VideoPlayer>();
  // No such file exists, so the player fails instead of ever reporting that it finished.
  player.url = (dataDir_ / "missing.mp4").string();
  SceneObject& app = scene.CreateRoot("App");
  app.SetActive(false);
  auto& manager = app.AddComponent<AppManager>();
  manager.introVideo = &player;
  // The player is activated before the manager, so it already exists when the manager starts to
  // use it.
  video.SetActive(true);
  app.SetActive(true);
  ASSERT_TRUE(FramesUntil([&] { return InLogin(); }));
  bool errorLogged = false;
  for (const auto& l : Log::TakeLines()) errorLogged |= l.level == LogLevel::Error;
  EXPECT_TRUE(errorLogged);
}

TEST_F(StartupTest, SignOutThenSignInAsAnotherUser) {
  MakeUser("ann@example.com", "Ann");
  // MakeUser leaves the new user signed in, so each is signed out before the next step. Ann then
  // signs in again, so the app starts with her session.
  board_->SignOut();
  BoardUser bob = MakeUser("bob@example.com", "Bob");
  board_->SignOut();
  auto ann = board_->SignIn("ann@example.com", "password1").Wait();
  ASSERT_TRUE(ann.Succeeded());
  StartRuntime();
  Load("StartScene");
  ASSERT_TRUE(FramesUntil([&] { return InMenu(); }));
  EXPECT_EQ(AppManager::instance()->currentUserName.value_or(""), "Ann");

  AppManager::instance()->SignUserOut();
  // Both conditions matter: the login form must be there and the menu gone, so the form replaced
  // the menu rather than opening on top of it.
  ASSERT_TRUE(FramesUntil([&] { return InLogin() && !InMenu(); }));
  // The extra half second gives a second, unwanted load time to appear before the scenes are
  // counted.
  Seconds(0.5);
  EXPECT_EQ(LoadedCount("LoginScene"), 1);
  EXPECT_FALSE(board_->CurrentUser().has_value());

  SceneObject& form = Get("LoginScene/Form");
  auto* login = form.GetComponent<LoginManager>();
  login->emailLogin->SetText("bob@example.com");
  login->passwordLogin->SetText("password1");
  login->Login();
  ASSERT_TRUE(FramesUntil([&] { return InMenu() && !InLogin(); }));
  Seconds(0.5);
  EXPECT_EQ(LoadedCount("MenuScene"), 1);
  // The id and the name must both change; keeping Ann's name with Bob's id would show a stale
  // account.
  EXPECT_EQ(AppManager::instance()->userId, bob.userId);
  EXPECT_EQ(AppManager::instance()->currentUserName.value_or(""), "Bob");
}

// The sign-up form hands its name over: the new user's name is known in the menu even when the
// record read after the sign-in came before the form's own write of it.
TEST_F(StartupTest, ASignedUpUserHasTheirNameFromTheSignUp) {
  StartRuntime();
  Load("StartScene");
  ASSERT_TRUE(FramesUntil([&] { return InLogin(); }));
  auto* form = Get("LoginScene/Form").GetComponent<LoginManager>();
  form->username->SetText("Ann Bonny");
  form->email->SetText("ann@example.com");
  form->password->SetText("password1");
  form->CreateAccount();
  ASSERT_TRUE(FramesUntil([&] { return InMenu() && !InLogin(); }));
  // Lets a late record read arrive, which must not wipe out the name that came from the form.
  Seconds(0.5);
  EXPECT_EQ(AppManager::instance()->currentUserName.value_or("<absent>"), "Ann Bonny");

  // The record read found no name (the write had not landed): the sign-up's name still holds.
  BoardUser bob = MakeUser("bob@example.com", "");
  // Calls the hand-over directly, with a record that holds no name, so the result does not depend
  // on whether the read or the write comes first.
  AppManager::instance()->SignedUp(bob.userId, "Bob");
  ASSERT_TRUE(FramesUntil([&] { return AppManager::instance()->userId == bob.userId; }));
  EXPECT_EQ(AppManager::instance()->currentUserName.value_or("<absent>"), "Bob");
}

}  // namespace
}  // namespace gh::test
