// A headless runtime on a fixed step with the app's own menu scene (the feed, the story view, the
// new-story form and the profile page, laid out as the app shows them) over a real embedded
// board in a temporary folder, and two users who take turns being signed in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppManager.h"
#include "app/UIManager.h"
#include "board/EmbeddedBoard.h"
#include "main/RegisterComponents.h"
#include "platform/board/BoardNode.h"
#include "platform/board/BoardServices.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SceneManager.h"
#include "platform/media/VideoPlayer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextLabel.h"
#include "stories/records/BoardPaths.h"
#include "stories/records/CommentData.h"
#include "stories/records/Story.h"
#include "tests/board/BoardTestSupport.h"

namespace gh::test {

struct Hunter {
  std::string email;
  std::string name;
  BoardUser account;
};

class StoryTest : public ::testing::Test {
 protected:
  static constexpr double STEP = 0.02;

  void SetUp() override {
    RegisterComponents();
    Log::SetEcho(false);
    Log::TakeLines();
    Canvas::SetScreenPixels(1080, 1920);
    MainThreadQueue::Get().RunPending();

    EmbeddedBoard::Options options;
    options.dataDir = dir_.File("board");
    UseTestPasswordCost(options.accounts);
    board_ = EmbeddedBoard::Open(options);
    ASSERT_TRUE(board_->openError().empty()) << board_->openError();

    // The content folder: the menu scene under a name of its own, with the app's templates and
    // assets.
    namespace fs = std::filesystem;
    const fs::path source = GHOSTHUNT_SOURCE_ROOT;
    const fs::path content = dir_.File("content");
    fs::create_directories(content / "scenes");
    fs::create_directory_symlink(source / "scenes/templates", content / "scenes/templates");
    fs::create_directory_symlink(source / "scenes/themes", content / "scenes/themes");
    fs::create_directory_symlink(source / "assets", content / "assets");
    fs::copy_file(source / "scenes/MenuScene.json", content / "scenes/StoryTest.json");

    RuntimeOptions runtimeOptions;
    runtimeOptions.fixedStep = STEP;
    runtimeOptions.contentRoot = content;
    runtimeOptions.generatedRoot = GHOSTHUNT_GENERATED_DIR;
    runtime_ = std::make_unique<Runtime>(runtimeOptions);
    ProvideBoard(runtime_->services(), board_);
    auto loaded = runtime_->scenes().LoadNow("StoryTest", LoadMode::Replace);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    // Screens change at once: these tests are about the stories, not the click sound that the
    // navigation lets end first.
    ASSERT_NE(UIManager::instance(), nullptr);
    UIManager::instance()->buttonClick = nullptr;

    // The app manager with an intro that never plays, so start-up stays put and the tests say
    // who is signed in.
    SceneObject& app = (*loaded)->CreateRoot("App");
    app.SetActive(false);
    auto& intro = app.AddComponent<VideoPlayer>();
    app.AddComponent<AppManager>().introVideo = &intro;
    app.SetActive(true);

    ann_ = SignUp("ann@example.com", "Ann");
    bob_ = SignUp("bob@example.com", "Bob");
  }

  void TearDown() override {
    runtime_.reset();
    board_.reset();
    MainThreadQueue::Get().RunPending();
  }

  Runtime& rt() { return *runtime_; }
  BoardNode Root() { return board_->Root(); }
  SceneObject* Find(const std::string& path) {
    return rt().scenes().FindObject("StoryTest/" + path);
  }
  template <class T>
  T& Get(const std::string& path) {
    SceneObject* object = Find(path);
    EXPECT_NE(object, nullptr) << path;
    T* component = object ? object->GetComponent<T>() : nullptr;
    EXPECT_NE(component, nullptr) << path;
    return *component;
  }
  const std::string& LabelText(const std::string& path) { return Get<TextLabel>(path).text; }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt().RunFrame();
  }
  // Runs frames (letting the board's thread work between them) until done() or ten seconds of
  // real time; returns done().
  bool FramesUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      rt().RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Waits until the board has carried out every request so far, then runs two frames so that
  // their continuations have run.
  void Settle() {
    board_->Flush();
    Frames(2);
  }

  Hunter SignUp(const std::string& email, const std::string& name) {
    board_->SignOut();
    TaskOutcome<BoardUser> created = board_->CreateAccount(email, "password1").Wait();
    EXPECT_TRUE(created.Succeeded()) << created.message;
    Hunter hunter{email, name, created.value.value_or(BoardUser{})};
    if (!name.empty()) Root().Child(BoardPaths::UserName(hunter.account.userId)).SetText(name);
    board_->Flush();
    return hunter;
  }
  // Signs `hunter` in, on the board and in the app manager.
  void SignInAs(const Hunter& hunter) {
    board_->SignOut();
    TaskOutcome<BoardUser> signedIn = board_->SignIn(hunter.email, "password1").Wait();
    ASSERT_TRUE(signedIn.Succeeded()) << signedIn.message;
    AppManager* app = AppManager::instance();
    ASSERT_NE(app, nullptr);
    app->userId = hunter.account.userId;
    app->currentUserName = hunter.name.empty() ? std::nullopt : std::optional(hunter.name);
  }

  // Posts a story as the signed-in user, as the new-story form would write it; returns its key.
  std::string PostStory(const Hunter& by, const std::string& title, int32_t timestamp) {
    Story story;
    story.title = title;
    story.postDate = "12/7/2026 10:00:00 PM";
    story.authorId = by.account.userId;
    story.author = by.name;
    story.content = "Body of " + title;
    story.timestamp = timestamp;
    story.appVersion = AppManager::APP_VERSION;
    BoardNode node = Root().Child(BoardPaths::STORIES).NewChild();
    node.SetJson(story.ToJson());
    Root().Child(BoardPaths::UserStory(by.account.userId, node.Key())).SetFlag(true);
    return node.Key();
  }
  // Adds a comment as the signed-in user; returns its key.
  std::string PostComment(const Hunter& by, const std::string& storyId, const std::string& body,
                          int32_t timestamp) {
    BoardNode node = Root().Child(BoardPaths::Comments(storyId)).NewChild();
    CommentData comment(by.name, "Dec 7", body, by.account.userId, node.Key());
    comment.timestamp = timestamp;
    node.SetJson(comment.ToJson());
    return node.Key();
  }
  BoardSnapshot Read(const std::string& path) {
    TaskOutcome<BoardSnapshot> read = Root().Child(path).ReadOnce().Wait();
    EXPECT_TRUE(read.Succeeded()) << read.message;
    return read.value.value_or(BoardSnapshot());
  }

  // Shows `screen` (a path under Menu/Screens) the way the navigation does.
  void Show(const std::string& screen) {
    UIManager::instance()->ToggleScreen(Find("Menu/Screens/" + screen));
    Frames(1);
  }
  // The texts shown by the labels named `label` of the objects under `parent`, in child order,
  // skipping objects that are being destroyed.
  std::vector<std::string> Texts(SceneObject* parent, const std::string& label) {
    std::vector<std::string> texts;
    for (size_t i = 0; parent && i < parent->childCount(); ++i) {
      SceneObject* child = parent->child(i);
      if (child->destroyed()) continue;
      SceneObject* holder = child->FindChild(label);
      texts.push_back(holder && holder->GetComponent<TextLabel>()
                          ? holder->GetComponent<TextLabel>()->text
                          : std::string("?"));
    }
    return texts;
  }
  // The last toast's text ("" when none has been shown).
  std::string ToastText() { return LabelText("Menu/Toast/Text"); }
  // Lets the toast on screen end, so that the next one shows at once (toasts wait their turn).
  void ToastsEnd() { Frames(static_cast<int>(3.2 / STEP)); }

  TempDir dir_;
  std::shared_ptr<EmbeddedBoard> board_;
  std::unique_ptr<Runtime> runtime_;
  Hunter ann_, bob_;
};

}  // namespace gh::test
