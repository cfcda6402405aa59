// Runtime permissions: the answers, what is remembered across a restart, blocked permissions,
// the order of dialogs and the focus changes around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"

namespace gh {
namespace {

// Tests the permission service without its dialog: requests queue prompts, Answer settles the one
// shown, and the tests compare state, outcomes and focus changes. State and focus change within
// the call, while the requester's callbacks wait for the next frame, so the tests run a frame
// before they read outcomes. The fixture can start a new runtime on the same data folder, which is
// how they tell stored answers from those held in memory.
const std::string CAMERA(Permission::CAMERA);
const std::string MIC(Permission::RECORD_AUDIO);

// Records the focus changes it is told about.
class FocusProbe : public Behaviour {
 public:
  std::vector<bool> changes;

 protected:
  void OnFocusChanged(bool focused) override { changes.push_back(focused); }
};

class PermissionServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before Start, which adds the probe to an object in the scene.
    ComponentRegistry::Global().Add<FocusProbe>("FocusProbe");
    Log::SetEcho(false);
    std::random_device random;
    dataDir_ = std::filesystem::temp_directory_path() /
               ("ghosthunt-permissions-" + std::to_string(random()));
    Start();
  }
  void TearDown() override {
    service_ = nullptr;
    runtime_.reset();
    std::filesystem::remove_all(dataDir_);
  }
  // A fresh run of the app on the same data folder.
  void Start(bool grantAll = false) {
    // The old runtime is gone before the new one is made, so two never share the folder and
    // Runtime::Get() finds the new one. The probe is new as well and has no changes yet, but
    // outcomes carries over, so tests that restart clear it themselves.
    service_ = nullptr;
    runtime_.reset();
    RuntimeOptions options;
    options.fixedStep = 0.01;
    options.dataDir = dataDir_;
    runtime_ = std::make_unique<Runtime>(options);
    service_ = &Runtime::Get().services().Add(std::make_shared<PermissionService>(grantAll));
    SceneObject& o = runtime_->scenes().CreateScene("T").CreateRoot("probe");
    probe_ = &o.AddComponent<FocusProbe>();
  }
  // Requests `permission`; the outcome ("granted", "denied", "blocked") lands in `outcomes`.
  void Request(const std::string& permission) {
    // Each callback writes its own word before the permission's name, so one list shows both which
    // callback ran and in what order.
    PermissionCallbacks c;
    c.granted = [this](const std::string& p) { outcomes.push_back("granted " + p); };
    c.denied = [this](const std::string& p) { outcomes.push_back("denied " + p); };
    c.deniedAndDontAskAgain = [this](const std::string& p) { outcomes.push_back("blocked " + p); };
    service_->RequestUserPermission(permission, c);
  }
  void Frame() { runtime_->RunFrame(); }

  std::filesystem::path dataDir_;
  std::unique_ptr<Runtime> runtime_;
  PermissionService* service_ = nullptr;
  FocusProbe* probe_ = nullptr;
  std::vector<std::string> outcomes;
};

TEST_F(PermissionServiceTest, EachAnswerTellsTheRequesterAndIsStored) {
  struct Case {
    std::vector<PermissionAnswer> answers;  // to successive dialogs for the camera
    const char* last;
    PermissionState state;
    bool held;
  };
  const Case cases[] = {
      {{PermissionAnswer::Grant}, "granted", PermissionState::Granted, true},
      {{PermissionAnswer::Deny}, "denied", PermissionState::Denied, false},
      {{PermissionAnswer::Deny, PermissionAnswer::DenyAlways}, "blocked", PermissionState::Blocked,
       false},
      {{PermissionAnswer::Deny, PermissionAnswer::Grant}, "granted", PermissionState::Granted,
       true},
  };
  for (const Case& c : cases) {
    // Emptying the folder and starting again gives each case a permission that was never asked;
    // otherwise the last case's answer would decide this one.
    std::filesystem::remove_all(dataDir_);
    Start();
    for (size_t i = 0; i < c.answers.size(); ++i) {
      Request(CAMERA);
      ASSERT_NE(service_->prompt(), nullptr);
      EXPECT_EQ(service_->prompt()->question, "Allow ghosthunt to take pictures and record video?");
      // The first dialog has no denial behind it, so the choice is absent at i = 0; a second
      // dialog here always follows a Deny.
      EXPECT_EQ(service_->prompt()->offerDontAskAgain, i > 0) << "offered after a denial";
      ASSERT_TRUE(service_->Answer(c.answers[i]).ok());
    }
    EXPECT_EQ(service_->prompt(), nullptr);
    EXPECT_EQ(service_->State(CAMERA), c.state);
    EXPECT_EQ(service_->HasUserAuthorized(CAMERA), c.held);
    // No frame has run since the requests, so their outcomes are still waiting. For Deny then
    // DenyAlways the size goes from 0 to 2 in one frame, and the last entry is the "blocked" one.
    const size_t before = outcomes.size();
    Frame();
    ASSERT_EQ(outcomes.size(), before + c.answers.size()) << "told at the next frame";
    EXPECT_EQ(outcomes.back(), std::string(c.last) + " " + CAMERA);
    EXPECT_FALSE(service_->HasUserAuthorized(MIC)) << "the other permission is untouched";
    outcomes.clear();
  }
}

TEST_F(PermissionServiceTest, AnswersAreRememberedAcrossARestart) {
  Request(CAMERA);
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Grant).ok());
  // Blocking takes two rounds, because DenyAlways is accepted only for a dialog that follows a
  // denial.
  Request(MIC);
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Deny).ok());
  Request(MIC);
  ASSERT_TRUE(service_->Answer(PermissionAnswer::DenyAlways).ok());
  // Delivers this run's outcomes so that they can be cleared; the list checked below then holds
  // only what the second run reports.
  Frame();
  outcomes.clear();

  Start();
  EXPECT_TRUE(service_->HasUserAuthorized(CAMERA));
  EXPECT_EQ(service_->State(MIC), PermissionState::Blocked);
  Request(CAMERA);
  Request(MIC);
  EXPECT_EQ(service_->prompt(), nullptr) << "neither needs a dialog";
  EXPECT_TRUE(outcomes.empty()) << "never inside the call";
  Frame();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"granted " + CAMERA, "blocked " + MIC}));
  // The probe dates from the restart, so the dialogs of the first run don't count here.
  EXPECT_TRUE(probe_->changes.empty()) << "no dialog, no focus change";
}

TEST_F(PermissionServiceTest, DialogsComeOneAtATimeWithFocusLostWhileShown) {
  Request(CAMERA);
  Request(MIC);
  Request(CAMERA);  // waits for the camera dialog already queued
  ASSERT_NE(service_->prompt(), nullptr);
  EXPECT_EQ(service_->prompt()->permission, CAMERA);
  EXPECT_EQ(probe_->changes, std::vector<bool>{false});
  // This one answer settles both camera requests, so the next prompt is for the microphone and not
  // the camera again.
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Grant).ok());
  ASSERT_NE(service_->prompt(), nullptr);
  EXPECT_EQ(service_->prompt()->permission, MIC);
  EXPECT_EQ(service_->prompt()->question, "Allow ghosthunt to record audio?");
  ASSERT_TRUE(service_->Answer(PermissionAnswer::Deny).ok());
  // Each dialog gives a false and then a true. Focus comes back between the two dialogs even
  // though the second opens within the same Answer call.
  EXPECT_EQ(probe_->changes, (std::vector<bool>{false, true, false, true}));
  Frame();
  // Both camera outcomes come before the microphone's, although the second camera request was made
  // last: outcomes follow the answers, not the requests.
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{"granted " + CAMERA, "granted " + CAMERA, "denied " + MIC}));
}

TEST_F(PermissionServiceTest, AnswersThatDoNotFitAreRefusedAndChangeNothing) {
  EXPECT_FALSE(service_->Answer(PermissionAnswer::Grant).ok()) << "no dialog shown";
  Request(CAMERA);
  Status early = service_->Answer(PermissionAnswer::DenyAlways);
  EXPECT_FALSE(early.ok()) << "not offered before a denial";
  ASSERT_NE(service_->prompt(), nullptr) << "the dialog stays";
  // A refused answer leaves the permission as if no one had answered, and the same dialog can
  // still take a fitting one.
  EXPECT_EQ(service_->State(CAMERA), PermissionState::NotAsked);

  // The camera dialog is still open here. A permission the service doesn't offer is denied at the
  // next frame without joining the queue, so it is the only outcome.
  Request("android.permission.SEND_SMS");
  Frame();
  EXPECT_EQ(outcomes, std::vector<std::string>{"denied android.permission.SEND_SMS"});
  EXPECT_FALSE(service_->HasUserAuthorized("android.permission.SEND_SMS"));
  EXPECT_FALSE(ParsePermissionAnswer("allow").ok());
}

TEST_F(PermissionServiceTest, GrantAllGrantsWithoutDialogsAndStoresNothing) {
  Start(/*grantAll=*/true);
  EXPECT_TRUE(service_->HasUserAuthorized(CAMERA));
  EXPECT_TRUE(service_->HasUserAuthorized(MIC));
  // The permission is already held, yet the requester still hears of it through the callback at
  // the next frame.
  Request(MIC);
  EXPECT_EQ(service_->prompt(), nullptr);
  Frame();
  EXPECT_EQ(outcomes, std::vector<std::string>{"granted " + MIC});
  // The same folder without the flag: the grant is gone, so it came from the flag and was not
  // written down.
  Start();
  EXPECT_FALSE(service_->HasUserAuthorized(MIC));
}

}  // namespace
}  // namespace gh
