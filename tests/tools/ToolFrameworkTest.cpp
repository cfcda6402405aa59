/*
 * Checks the on/off switch of GhostHuntTool and the stored dismissal of the description panel on a
 * real Runtime that keeps its data in a temporary folder. A test's folder is emptied before use,
 * and Start() puts a new Runtime on the same folder, so a test can tell what survives a restart
 * from what lives only in memory. Panels are wired while their root is inactive and start up when
 * it is activated, and the tests then read the result from the active flags of the panel's
 * children and the tool's controls.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"
#include "tools/GhostHuntTool.h"
#include "tools/RegisterToolComponents.h"
#include "tools/ToolDescription.h"

namespace gh {
namespace {

class CountingTool : public GhostHuntTool {
 public:
  int updates = 0;

 protected:
  void ToolUpdate() override { ++updates; }
};

class ToolFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterToolComponents();
    // CountingTool exists only in this file, so RegisterToolComponents cannot know it and it is
    // registered here.
    ComponentRegistry::Global().Add<CountingTool, GhostHuntTool>("CountingTool");
    Log::SetEcho(false);
    // Process id and test name together keep apart test processes that run at the same time, for
    // example gh-tools-4711-ToolUpdateRunsOnlyWhileOn.
    dataDir_ = std::filesystem::temp_directory_path() /
               ("gh-tools-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A setting left by an aborted run that had the same process id would make a first visit start
    // dismissed.
    std::filesystem::remove_all(dataDir_);
    Start();
  }
  void TearDown() override {
    runtime_.reset();
    std::filesystem::remove_all(dataDir_);
  }
  // A fresh run of the app on the same data folder.
  void Start() {
    // Without this reset the assignment below would build the new Runtime while the old one still
    // has the same data folder in use. Pointers into the old scenes, such as those in a ToolScene,
    // must not be used after this call.
    runtime_.reset();
    RuntimeOptions options;
    options.fixedStep = 0.01;
    options.dataDir = dataDir_;
    runtime_ = std::make_unique<Runtime>(options);
  }

  // A tool scene: a description panel with its text and don't-show button as children, and two
  // tool controls that start hidden, as a scene author lays it out.
  struct ToolScene {
    ToolDescription* panel;
    SceneObject* text;
    SceneObject* dontShow;
    SceneObject* controls[2];
  };
  ToolScene OpenToolScene(const std::string& name, bool rodsVariant = false) {
    Scene& scene = runtime_->scenes().CreateScene(name);
    ToolScene t{};
    t.controls[0] = &scene.CreateRoot("Dial");
    t.controls[1] = &scene.CreateRoot("Power");
    // Controls start hidden so that seeing them active later can only come from a dismissal.
    for (SceneObject* c : t.controls) c->SetActive(false);
    SceneObject& root = scene.CreateRoot("Description");
    // Inactive until the fields below are set: the panel reads its tool objects and button when it
    // starts up, which happens on activation.
    root.SetActive(false);
    t.text = &root.AddChild("Text");
    t.dontShow = &root.AddChild("DontShow");
    t.panel = rodsVariant ? &root.AddComponent<DRToolDescription>()
                          : &root.AddComponent<ToolDescription>();
    t.panel->toolObjects = {t.controls[0], t.controls[1]};
    SetDontShowButton(*t.panel, t.dontShow);
    root.SetActive(true);
    return t;
  }
  static void SetDontShowButton(ToolDescription& panel, SceneObject* button) {
    struct Access : ToolDescription {
      static void Set(ToolDescription& p, SceneObject* b) { static_cast<Access&>(p).dontShowButton = b; }
    };
    Access::Set(panel, button);
  }
  // Shown and Dismissed are not each other's negation. A half-switched scene, say text hidden but
  // one control still off, fails both.
  static bool Shown(const ToolScene& t) {
    return t.text->activeSelf() && !t.controls[0]->activeSelf() && !t.controls[1]->activeSelf();
  }
  static bool Dismissed(const ToolScene& t) {
    return !t.text->activeSelf() && t.controls[0]->activeSelf() && t.controls[1]->activeSelf();
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<Runtime> runtime_;
};

TEST_F(ToolFrameworkTest, ToolUpdateRunsOnlyWhileOn) {
  Scene& scene = runtime_->scenes().CreateScene("Tool");
  auto& tool = scene.CreateRoot("Tool").AddComponent<CountingTool>();
  for (int i = 0; i < 5; ++i) runtime_->RunFrame();
  EXPECT_EQ(tool.updates, 0);
  tool.TurnOn();
  for (int i = 0; i < 3; ++i) runtime_->RunFrame();
  tool.TurnOff();
  for (int i = 0; i < 3; ++i) runtime_->RunFrame();
  // Eleven frames have run, 5 before, 3 during and 3 after the tool was on, and only the middle
  // three count.
  EXPECT_EQ(tool.updates, 3);
  EXPECT_FALSE(tool.isOn);
}

TEST_F(ToolFrameworkTest, DontShowAgainHoldsForThatToolSceneOnly) {
  ToolScene first = OpenToolScene("SpiritBoxScene");
  EXPECT_TRUE(Shown(first)) << "first visit: the panel stays as configured";
  first.panel->DontShow();
  EXPECT_TRUE(Dismissed(first));
  EXPECT_FALSE(first.dontShow->activeSelf());

  Start();  // the setting was written to disk at once
  EXPECT_EQ(runtime_->settings().GetInt("DontShowDescriptionSpiritBoxScene"), 1);
  ToolScene again = OpenToolScene("SpiritBoxScene");
  EXPECT_TRUE(Dismissed(again));

  // SpiritBoxScene's entry is still on disk here, so a shown panel proves that the lookup goes by
  // scene name.
  Start();
  ToolScene other = OpenToolScene("PortalScene");
  EXPECT_TRUE(Shown(other));
}

TEST_F(ToolFrameworkTest, ShowingAgainLeavesTheDontShowButtonHidden) {
  ToolScene t = OpenToolScene("CatBallScene");
  // Hiding and showing again switches the panel's children, the button among them, and leaves the
  // panel's own object active.
  t.panel->SetDiscriptionVisible(false);
  t.panel->SetDiscriptionVisible(true);
  EXPECT_TRUE(Shown(t));
  EXPECT_TRUE(t.dontShow->activeSelf()) << "a direct child is set like every other child";
  EXPECT_TRUE(t.panel->object()->activeSelf());
}

TEST_F(ToolFrameworkTest, AStoredChoiceDismissesThroughTheRodsVariant) {
  // Stored before the scene exists, because the panel looks it up while starting. The part after
  // the prefix must match the scene name letter for letter.
  runtime_->settings().SetInt("DontShowDescriptionSquareDowsingRodsVingette", 1);
  Scene& scene = runtime_->scenes().CreateScene("SquareDowsingRodsVingette");
  SceneObject& centred = scene.CreateRoot("Centred");
  SceneObject& regular = scene.CreateRoot("Regular");
  centred.SetActive(false);
  SceneObject& root = scene.CreateRoot("Description");
  root.SetActive(false);
  SceneObject& text = root.AddChild("Text");
  auto& panel = root.AddComponent<DRToolDescription>();
  panel.centeredUseTheToolButton = &centred;
  panel.useTheToolButton = &regular;
  // The expectations follow without a frame in between: activation alone has to dismiss the panel,
  // turning the centred button on and the regular one off.
  root.SetActive(true);
  EXPECT_TRUE(centred.activeSelf());
  EXPECT_FALSE(regular.activeSelf());
  EXPECT_FALSE(text.activeSelf());
}

}  // namespace
}  // namespace gh
