// The navigation manager: click-then-act, the one-step screen history, the scene hand-off slot
// from worker threads, tool transitions, unknown scene names, and the bottom-bar companions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/BottomBarButton.h"
#include "app/Loadscene.h"
#include "app/UIManager.h"
#include "platform/audio/AudioService.h"
#include "platform/core/Runtime.h"
#include "platform/device/PermissionService.h"
#include "tests/app/AppFixture.h"

namespace gh::test {
namespace {

// Runs a UIManager against three bare screen roots and checks that a navigation call plays the
// button click first and acts only when it has ended. The fixture wires the click player, the
// manager and the screens by hand, with the first screen showing; each test then calls the manager
// and steps frames. Scene names reach the manager by direct call or through a slot that worker
// threads may fill, which is read on a frame. Tests that replace the Screens scene must not use
// the fixture's pointers into it afterwards.
class NavigationTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Scene& scene = rt().scenes().CreateScene("Screens");
    for (const char* name : {"A", "B", "C"}) {
      screens_.push_back(&scene.CreateRoot(name));
      // The conversion to std::string makes this compare text; two char pointers would compare
      // addresses.
      screens_.back()->SetActive(name == std::string("A"));
    }
    SceneObject& nav = scene.CreateRoot("Navigation");
    // The object stays inactive until its fields are set, because activating it is what creates
    // the components, and they must find the click and the screens in place.
    nav.SetActive(false);
    click_ = &nav.AddComponent<AudioPlayer>();
    click_->SetClip(*Runtime::Get().services().Get<AudioService>().clips().Load("ButtonClick"));
    click_->SetPlayOnCreate(false);
    ui_ = &nav.AddComponent<UIManager>();
    ui_->buttonClick = click_;
    ui_->currentScreen = screens_[0];
    // Both fields start at A, so the first toggle to B leaves A as the last screen.
    ui_->lastScreen = screens_[0];
    nav.SetActive(true);
  }
  bool On(int i) const { return screens_[i]->activeSelf(); }

  std::vector<SceneObject*> screens_;
  AudioPlayer* click_ = nullptr;
  UIManager* ui_ = nullptr;
};

TEST_F(NavigationTest, ScreenChangesOnlyOnceTheClickHasEnded) {
  ui_->ToggleScreen(screens_[1]);
  EXPECT_TRUE(click_->IsPlaying());
  // Two frames are shorter than the click, so a change seen here would mean the manager had not
  // waited for it.
  Frames(2);
  EXPECT_TRUE(On(0));
  EXPECT_FALSE(On(1));
  ASSERT_TRUE(FramesUntil([&] { return On(1); }, 1.0));
  EXPECT_FALSE(click_->IsPlaying());
  EXPECT_FALSE(On(0));
  EXPECT_EQ(ui_->lastScreen.get(), screens_[0]);
  EXPECT_EQ(ui_->currentScreen.get(), screens_[1]);
}

// GoBack swaps the two fields, so the history is one step deep. The toggle gives current B, last
// A; the first GoBack gives A and B; the second gives B and A again.
TEST_F(NavigationTest, GoingBackTwiceReturnsToTheScreenFirstLeft) {
  ui_->ToggleScreen(screens_[1]);
  Seconds(0.2);
  ui_->GoBack();
  Seconds(0.2);
  EXPECT_TRUE(On(0));
  EXPECT_FALSE(On(1));
  ui_->GoBack();
  Seconds(0.2);
  EXPECT_TRUE(On(1));
  EXPECT_FALSE(On(0));
  EXPECT_EQ(ui_->lastScreen.get(), screens_[0]);
}

// Both calls run when the click ends. The first sets last A, current B; the second copies the
// current screen into last again, giving B and B, so GoBack could no longer reach A.
TEST_F(NavigationTest, TwoTapsBeforeTheClickEndsLoseTheScreenBefore) {
  ui_->ToggleScreen(screens_[1]);
  Frames(1);
  ui_->ToggleScreen(screens_[1]);  // restarts the click; both act once it has ended
  Seconds(0.2);
  EXPECT_EQ(ui_->currentScreen.get(), screens_[1]);
  EXPECT_EQ(ui_->lastScreen.get(), screens_[1]);
  EXPECT_TRUE(On(1));
  EXPECT_FALSE(On(0));
}

TEST_F(NavigationTest, SceneHandOffFromWorkerThreadsOpensTheLastNameOnce) {
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([this, i] {
      // Eight threads store 200 times each, half of them an empty name, to put the slot under
      // contention. Their order is not fixed, so the expectations rest only on the stores made
      // after the joins.
      for (int k = 0; k < 200; ++k) ui_->sceneForTransitionLink()->Store(i % 2 ? "" : "PortalScene");
    });
  }
  for (auto& w : workers) w.join();
  ui_->sceneForTransition.Store("PortalScene");
  ui_->sceneForTransition.Store("CameraScene");  // a second name before the frame replaces the first
  Frames(1);
  // The slot is emptied in the frame that reads it, before the scene has opened, so one name
  // cannot start a second transition.
  EXPECT_EQ(ui_->sceneForTransition.Peek(), "");
  Seconds(0.3);
  EXPECT_NE(rt().scenes().Find("CameraScene"), nullptr);
  EXPECT_EQ(rt().scenes().Find("PortalScene"), nullptr);
}

TEST_F(NavigationTest, AStoreAfterTheManagerIsGoneIsDropped) {
  // The link is taken while the manager lives. It outlasts the manager, so a late worker gets
  // false back from Store and never touches a destroyed object.
  auto link = ui_->sceneForTransitionLink();
  rt().scenes().Load("PortalScene", LoadMode::Replace);
  Frames(2);
  std::thread late([&] { EXPECT_FALSE(link->Store("MenuScene")); });
  late.join();
}

TEST_F(NavigationTest, UnknownSceneNamesChangeNothing) {
  bool raised = false;
  ui_->OnToolSceneOpen.AddListener([&] { raised = true; });
  SceneObject& cover = rt().scenes().Find("Screens")->CreateRoot("Cover");
  cover.SetActive(false);
  ui_->loadingScreen = &cover;
  ui_->TransitionToTool("NoSuchTool");
  ui_->TransitionToScene("../etc/passwd");
  // This third route is only read on the next frame, so the checks wait until time has passed.
  ui_->sceneForTransition.Store("Nowhere");
  Seconds(0.3);
  EXPECT_FALSE(raised);
  EXPECT_FALSE(cover.activeSelf());
  EXPECT_TRUE(On(0));
  EXPECT_FALSE(click_->IsPlaying());
  EXPECT_EQ(rt().scenes().activeSceneName(), "Screens");
  int errors = 0;
  for (const LogLine& l : Log::TakeLines()) errors += l.level == LogLevel::Error;
  // Three refused names, one by each route, give one error each.
  EXPECT_EQ(errors, 3);
}

TEST_F(NavigationTest, ToolTransitionCoversTheMenuAndAsksForDevicePermissionsOnlyWhenMissing) {
  struct Case {
    const char* scene;
    bool granted;
    bool expectDialog;
  } cases[] = {{"PortalScene", false, false},
               {"SquareDowsingRodsVingette", true, false},
               {"SquareDowsingRodsVingette", false, true},
               {"CameraScene", true, false},
               {"CameraScene", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // The service is replaced before the menu loads, so each case starts with its own grant state
    // and no answer left from the case before.
    PermissionService& permissions =
        Runtime::Get().services().Add(std::make_shared<PermissionService>(c.granted));
    Scene& menu = Load("MenuScene");
    UIManager* ui = UIManager::instance();
    ASSERT_NE(ui, nullptr);
    // The instance must belong to the menu just loaded, not to the fixture's hand-made scene.
    ASSERT_EQ(ui->object()->scene(), &menu);
    int opened = 0;
    ui->OnToolSceneOpen.AddListener([&] { ++opened; });
    ui->TransitionToTool(c.scene);
    // The event, the cover and the hidden menu are all checked before any frame runs, so they must
    // happen inside the call.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(Shown("MenuScene/Menu/LoadingCover"));
    EXPECT_FALSE(Shown("MenuScene/Menu/BottomBar"));
    EXPECT_FALSE(Shown("MenuScene/Menu/Screens/Home"));
    Frames(1);
    EXPECT_EQ(permissions.prompt() != nullptr, c.expectDialog);
    // Nobody answers the dialog, yet the tool scene must still open: the request does not hold up
    // the transition.
    ASSERT_TRUE(FramesUntil([&] { return rt().scenes().Find(c.scene) != nullptr; }, 1.0));
    EXPECT_EQ(rt().scenes().Find("MenuScene"), nullptr);
  }
}

TEST_F(NavigationTest, BottomBarButtonLoadsItsSceneOnTopAndHidesItsObjects) {
  SceneObject& button = rt().scenes().Find("Screens")->CreateRoot("Button");
  auto& bar = button.AddComponent<BottomBarButton>();
  bar.scene = "PortalScene";
  bar.objectsToHide = {screens_[0], screens_[2]};
  // C starts hidden, so it is switched on to make its hiding and its return visible to the test.
  screens_[2]->SetActive(true);
  bar.OpenScreenByLoading();
  EXPECT_FALSE(On(0));
  EXPECT_FALSE(On(2));
  Frames(1);
  EXPECT_NE(rt().scenes().Find("PortalScene"), nullptr);
  // The scene was added on top, so Screens is still loaded and still the active scene.
  EXPECT_EQ(rt().scenes().activeSceneName(), "Screens");
  bar.CloseLoadedScreen();
  // The objects come back inside the call, while the unloading is only checked a frame later.
  EXPECT_TRUE(On(0));
  EXPECT_TRUE(On(2));
  Frames(1);
  EXPECT_EQ(rt().scenes().Find("PortalScene"), nullptr);
}

TEST_F(NavigationTest, LoadsceneReplacesAtOnceWithoutAClick) {
  SceneObject& o = rt().scenes().Find("Screens")->CreateRoot("Loader");
  o.AddComponent<Loadscene>().LoadScene("CameraScene");
  // This is checked before the next frame, because the replacement takes the click player away
  // with its scene.
  EXPECT_FALSE(click_->IsPlaying());
  Frames(1);
  EXPECT_EQ(rt().scenes().activeSceneName(), "CameraScene");
  EXPECT_EQ(rt().scenes().Find("Screens"), nullptr);
}

}  // namespace
}  // namespace gh::test
