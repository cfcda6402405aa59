// The permission dialog on screen: its texts and choices, answering by its buttons, and staying
// above scenes loaded after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"
#include "platform/dialogs/PermissionDialog.h"
#include "platform/ui/Button.h"
#include "platform/ui/RegisterUi.h"
#include "platform/ui/TextLabel.h"

namespace gh {
namespace {

// Runs the permission dialog against a real service and runtime: a request made on the service
// becomes a scene when a frame runs, and a button click carries the answer back to the service.
// The tests read the dialog as the list of its label texts and then check the service's state.
// Collect builds that list depth first, a parent before its children, and leaves out whole
// inactive or destroyed subtrees. The order of the texts is therefore the order of the hierarchy,
// and the checks on the first and last entries depend on it.
void Collect(SceneObject& o, std::vector<std::string>& texts) {
  if (!o.activeInHierarchy() || o.destroyed()) return;
  if (auto* label = o.GetComponent<TextLabel>()) texts.push_back(label->text);
  for (size_t i = 0; i < o.childCount(); ++i) Collect(*o.child(i), texts);
}

class PermissionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterUiComponents();
    Log::SetEcho(false);
    RuntimeOptions options;
    options.fixedStep = 0.01;
    runtime_ = std::make_unique<Runtime>(options);
    runtime_->scenes().CreateScene("App");
    service_ = &Runtime::Get().services().Add(std::make_shared<PermissionService>());
    dialog_ = std::make_unique<PermissionDialog>(*service_);
  }
  void TearDown() override {
    // The dialog was built on a reference to the service, which is registered with the runtime, so
    // it goes first and the runtime last.
    dialog_.reset();
    service_ = nullptr;
    runtime_.reset();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    // With no dialog up the list is empty, so callers taking front() or back() need one on screen.
    if (dialog_->root()) Collect(*dialog_->root(), texts);
    return texts;
  }
  void Click(const std::string& choice) {
    SceneObject* b = dialog_->root()->FindPath("Panel/" + choice);
    // A missing button ends only Click, before the null pointer is used; the calling test carries
    // on.
    ASSERT_NE(b, nullptr) << choice;
    b->GetComponent<Button>()->Click();
  }
  bool OnTop() {
    SceneManager& s = runtime_->scenes();
    return dialog_->root() && dialog_->root()->scene() == &s.scene(s.sceneCount() - 1);
  }

  std::unique_ptr<Runtime> runtime_;
  PermissionService* service_ = nullptr;
  std::unique_ptr<PermissionDialog> dialog_;
};

TEST_F(PermissionDialogTest, ShowsTheQuestionAndAnswersByItsButtons) {
  service_->RequestUserPermission(std::string(Permission::CAMERA), {});
  runtime_->RunFrame();
  EXPECT_TRUE(OnTop());
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Allow ghosthunt to take pictures and record video?", "Allow", "Deny"}));
  Click("Deny");
  EXPECT_EQ(dialog_->root(), nullptr) << "taken down with the answer";
  EXPECT_EQ(service_->State(Permission::CAMERA), PermissionState::Denied);
  runtime_->RunFrame();
  EXPECT_EQ(runtime_->scenes().Find(PermissionDialog::SCENE_NAME), nullptr);

  service_->RequestUserPermission(std::string(Permission::CAMERA), {});
  runtime_->RunFrame();
  EXPECT_EQ(Texts().back(), "Don't ask again") << "offered after the denial";
  Click("Don't ask again");
  EXPECT_EQ(service_->State(Permission::CAMERA), PermissionState::Blocked);
}

TEST_F(PermissionDialogTest, FollowsTheQueueAndStaysAboveLaterScenes) {
  service_->RequestUserPermission(std::string(Permission::CAMERA), {});
  service_->RequestUserPermission(std::string(Permission::RECORD_AUDIO), {});
  runtime_->RunFrame();
  runtime_->scenes().CreateScene("LoadedLater");
  // A new scene goes to the end of the list, so the dialog is no longer last until the next frame
  // raises it.
  EXPECT_FALSE(OnTop());
  runtime_->RunFrame();
  EXPECT_TRUE(OnTop());
  EXPECT_EQ(Texts().front(), "Allow ghosthunt to take pictures and record video?");
  Click("Allow");
  // No frame runs between the click and this check: answering the first request builds the second
  // dialog within the click.
  EXPECT_EQ(Texts().front(), "Allow ghosthunt to record audio?") << "the next dialog at once";
  runtime_->RunFrame();
  size_t dialogs = 0;
  for (size_t i = 0; i < runtime_->scenes().sceneCount(); ++i) {
    dialogs += runtime_->scenes().scene(i).name() == PermissionDialog::SCENE_NAME;
  }
  EXPECT_EQ(dialogs, 1u) << "old dialog scenes are unloaded";
  Click("Allow");
  EXPECT_TRUE(service_->HasUserAuthorized(Permission::RECORD_AUDIO));
}

}  // namespace
}  // namespace gh
