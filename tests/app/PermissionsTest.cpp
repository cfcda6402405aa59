// The permissions manager: single requests, passes over a list, refusals with their popup.
#include <gtest/gtest.h>

#include "notify/ModalPopup.h"
#include "permissions/PermissionSettings.h"
#include "permissions/PermissionsManager.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SettingsStore.h"
#include "platform/device/PermissionService.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "tests/app/AppFixture.h"

namespace gh::test {
namespace {

using Type = PermissionsManager::Type;

// Puts a PermissionsManager in front of a stand-alone permission service and answers its dialogs
// by hand, counting the events it raises. A test calls Make, starts a request, steps a frame so
// the dialog opens, answers it, and steps more frames so the answer reaches the manager. The
// counters show how often each event fired, and the popup shows which explanation was chosen. The
// last two tests skip Make and use real tool scenes or the options component with a service of
// their own.
class PermissionsTest : public AppTest {
 protected:
  // Puts the service in place first, then fills in the manager while its object is inactive, so
  // that the list, the texts and the listeners are all there when activation creates it. With
  // grantAll true, permissions count as held and no dialog opens.
  void Make(bool grantAll, std::vector<Type> list) {
    service_ = &Runtime::Get().services().Add(std::make_shared<PermissionService>(grantAll));
    Scene& scene = rt().scenes().CreateScene("Rods");
    SceneObject& o = scene.CreateRoot("Permissions");
    o.SetActive(false);
    manager_ = &o.AddComponent<PermissionsManager>();
    for (Type t : list) manager_->permissionsToRequest.push_back({t, false, false});
    manager_->modalTemplate = *rt().library().SharedTemplate("ModalPopup");
    manager_->modalTextDenied = "The rods need the microphone";
    manager_->modalTextBlocked = "Allow the microphone in the settings";
    manager_->onGranted.AddSceneListener([this] { ++granted_; });
    manager_->onDenied.AddSceneListener([this] { ++denied_; });
    manager_->OnAllRequestsComplete.AddSceneListener([this] { ++complete_; });
    o.SetActive(true);
  }
  void TearDown() override {
    // The runtime goes first, while the counters its listeners write to still exist. The service
    // lives in the runtime's registry, so the pointer to it is dropped as well.
    runtime_.reset();
    service_ = nullptr;
    AppTest::TearDown();
  }
  // Gives the permission named in the open dialog, or an empty string when no dialog is open.
  std::string Prompted() { return service_->prompt() ? service_->prompt()->permission : ""; }

  PermissionService* service_ = nullptr;
  PermissionsManager* manager_ = nullptr;
  int granted_ = 0, denied_ = 0, complete_ = 0;
};

TEST_F(PermissionsTest, APassStopsAtTheFirstRefusalAndShowsItsPopup) {
  Make(false, {Type::Camera, Type::Microphone});
  manager_->BeginAllPermissionsRequest();
  EXPECT_TRUE(manager_->allowOnFocusLogic);
  Frames(1);
  EXPECT_EQ(Prompted(), "android.permission.CAMERA");
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Deny).ok());
  // The answer does not reach the manager inside Answer, so frames must run before the counters
  // are read.
  Frames(2);
  EXPECT_EQ(denied_, 1);
  // The pass reports its end once even when it stops early, so a listener cannot take this event
  // to mean that everything was granted.
  EXPECT_EQ(complete_, 1);
  EXPECT_EQ(Prompted(), "");  // the microphone is never asked for
  // Complete means answered, not granted: the refused camera is complete, while the microphone,
  // never asked for, is not.
  EXPECT_TRUE(manager_->permissionsToRequest[0].isComplete);
  EXPECT_FALSE(manager_->permissionsToRequest[0].wasGranted);
  EXPECT_FALSE(manager_->permissionsToRequest[1].isComplete);
  ASSERT_NE(ModalPopup::main(), nullptr);
  EXPECT_EQ(ModalPopup::main()->modalText, "The rods need the microphone");
  auto lines = Log::TakeLines();
  EXPECT_TRUE(Logged(lines, LogLevel::Info,
                     "//PermissionEvent//Android_StartPermissionRequest//Requesting permission for android!"));
}

TEST_F(PermissionsTest, GrantedItemsMoveOnAtTheEndOfTheirFrame) {
  Make(false, {Type::Camera, Type::Microphone});
  manager_->BeginAllPermissionsRequest();
  Frames(1);
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Grant).ok());
  // These frames cover the delivery of the answer, the end of the first item and the opening of
  // the next dialog.
  Frames(3);
  EXPECT_EQ(Prompted(), "android.permission.RECORD_AUDIO");
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Grant).ok());
  Frames(3);
  // The granted event fires for each item, but the complete event only once for the pass.
  EXPECT_EQ(granted_, 2);
  EXPECT_EQ(complete_, 1);
  EXPECT_TRUE(manager_->HasPermission(Type::Microphone));
  EXPECT_EQ(ModalPopup::main(), nullptr);
}

TEST_F(PermissionsTest, HeldPermissionsAndEmptyListsNeedNoDialog) {
  Make(true, {});
  manager_->BeginAllPermissionsRequest();
  EXPECT_EQ(complete_, 1);  // inside the call
  manager_->CheckPermissions();
  // Checking an empty list also counts as a finished pass, so the event fires a second time, and
  // still without a grant.
  EXPECT_EQ(complete_, 2);
  EXPECT_EQ(granted_, 0);
  manager_->RequestPermission();
  // A permission already held is reported inside the call, with no dialog and no frame in between.
  EXPECT_EQ(granted_, 1);
  EXPECT_FALSE(manager_->allowOnFocusLogic);
  manager_->permissionsToRequest = {{Type::Camera, false, false}, {Type::Microphone, false, false}};
  manager_->BeginAllPermissionsRequest();
  // The first held item is finished inside the call, the second one frame later, and the complete
  // event comes by the frame after that. Even without dialogs a pass over two items is spread over
  // frames.
  EXPECT_TRUE(manager_->permissionsToRequest[0].isComplete);
  EXPECT_FALSE(manager_->permissionsToRequest[1].isComplete);
  Frames(1);
  EXPECT_TRUE(manager_->permissionsToRequest[1].wasGranted);
  Frames(1);
  EXPECT_EQ(complete_, 3);
  EXPECT_EQ(Prompted(), "");
  // Held permissions must not reach the platform request at all, which would have logged this
  // text.
  for (const auto& l : Log::TakeLines()) EXPECT_EQ(l.text.find("Requesting permission"), std::string::npos);
}

TEST_F(PermissionsTest, ABlockedPermissionShowsTheBlockedText) {
  Make(false, {Type::Microphone});
  // A single request uses this field, not the list that a pass goes through.
  manager_->type = Type::Microphone;
  manager_->RequestPermission();
  Frames(1);
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Deny).ok());
  Frames(2);
  manager_->RequestPermission();  // asked again: the dialog now offers don't-ask-again
  Frames(1);
  // The block takes two refusals: a plain one first, then one with don't-ask-again, which the
  // dialog offers only when asked again. Only then does the popup use the blocked text.
  ASSERT_TRUE(service_->Answer(PermissionAnswer::DenyAlways).ok());
  Frames(2);
  ASSERT_NE(ModalPopup::main(), nullptr);
  EXPECT_EQ(ModalPopup::main()->modalText, "Allow the microphone in the settings");
}

// The tool scenes that need a permission explain a refusal as they open, in a popup on screen.
TEST_F(PermissionsTest, ARefusalInAToolSceneIsExplained) {
  struct Case {
    const char* scene;
    const char* permission;
    PermissionAnswer answer;
    const char* words;  // part of the popup's text
  };
  for (const Case& c : {Case{"SquareDowsingRodsVingette", "android.permission.RECORD_AUDIO",
                             PermissionAnswer::Deny, "need the microphone"},
                        Case{"CameraScene", "android.permission.CAMERA", PermissionAnswer::Deny,
                             "needs the camera"}}) {
    SCOPED_TRACE(c.scene);
    // Each scene gets a fresh runtime, so no popup or refusal is left over from the one before.
    // The service is added after that and before the load, because the scene asks as it opens.
    StartRuntime();
    service_ = &Runtime::Get().services().Add(std::make_shared<PermissionService>(false));
    Load(c.scene);
    ASSERT_TRUE(FramesUntil([&] { return Prompted() == c.permission; }, 2.0));
    ASSERT_TRUE(service_->Answer(c.answer).ok());
    Frames(3);
    ASSERT_NE(ModalPopup::main(), nullptr) << "the refusal is explained";
    // Only part of the text is compared, so the rest of the wording in the scene may change
    // without breaking this test.
    EXPECT_NE(ModalPopup::main()->modalText.find(c.words), std::string::npos)
        << ModalPopup::main()->modalText;
    // A popup may exist and still sit under an inactive parent, where nobody would see it.
    EXPECT_TRUE(ModalPopup::main()->object()->activeInHierarchy());
  }
}

TEST_F(PermissionsTest, OptionsListsThePermissionsAndResetsDontAskAgain) {
  service_ = &Runtime::Get().services().Add(std::make_shared<PermissionService>(false));
  Scene& scene = rt().scenes().CreateScene("Options");
  SceneObject& o = scene.CreateRoot("Options");
  o.SetActive(false);
  auto& settings = o.AddComponent<PermissionSettings>();
  settings.cameraStatus = &scene.CreateRoot("Camera").AddComponent<TextLabel>();
  settings.microphoneStatus = &scene.CreateRoot("Microphone").AddComponent<TextLabel>();
  settings.microphoneReset = &scene.CreateRoot("Reset").AddComponent<Button>();
  o.SetActive(true);
  EXPECT_EQ(settings.cameraStatus->text, "Camera: not asked yet");
  EXPECT_EQ(settings.microphoneStatus->text, "Microphone: not asked yet");
  EXPECT_FALSE(settings.microphoneReset->interactable()) << "nothing to reset";

  const std::string mic = "android.permission.RECORD_AUDIO";
  // Two rounds are needed to reach the blocked state: refused once, then refused for good. The
  // service is called directly, so the component has to notice the change by itself.
  for (PermissionAnswer answer : {PermissionAnswer::Deny, PermissionAnswer::DenyAlways}) {
    service_->RequestUserPermission(mic, {});
    ASSERT_TRUE(service_->Answer(answer).ok());
  }
  Frames(1);
  EXPECT_EQ(settings.microphoneStatus->text, "Microphone: blocked (Don't ask again)");
  EXPECT_TRUE(settings.microphoneReset->interactable());
  service_->RequestUserPermission(mic, {});
  EXPECT_EQ(Prompted(), "") << "blocked: no dialog";

  settings.ResetMicrophone();
  // The label is right before any frame runs, so the reset refreshes it inside the call.
  EXPECT_EQ(settings.microphoneStatus->text, "Microphone: not asked yet");
  // The state is kept in the settings under "permission:" and the permission's name, and the reset
  // brings it back to 0.
  EXPECT_EQ(rt().settings().GetInt("permission:" + mic), 0) << "stored at once";
  service_->RequestUserPermission(mic, {});
  EXPECT_EQ(Prompted(), mic) << "asked again";
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Grant).ok());
  Frames(1);
  EXPECT_EQ(settings.microphoneStatus->text, "Microphone: allowed");
}

}  // namespace
}  // namespace gh::test
