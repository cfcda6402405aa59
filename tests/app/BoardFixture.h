// AppTest with the real embedded board on the test's data folder, provided to every runtime it
// starts, with a cheap password hash so account tests stay quick.
#pragma once

#include <memory>
#include <string>

#include "board/EmbeddedBoard.h"
#include "platform/board/BoardNode.h"
#include "platform/board/BoardServices.h"
#include "tests/app/AppFixture.h"

namespace gh::test {

class BoardAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    OpenBoard(/*cheapHash=*/true);
  }
  void TearDown() override {
    CloseBoard();
    AppTest::TearDown();
  }
  void OpenBoard(bool cheapHash) {
    EmbeddedBoard::Options options;
    options.dataDir = (dataDir_ / "board").string();
    if (cheapHash) {
      options.accounts.hashPasses = 1;
      options.accounts.hashMemoryBytes = 8192;
    }
    board_ = EmbeddedBoard::Open(options);
    ASSERT_TRUE(board_->openError().empty()) << board_->openError();
    ProvideBoard(rt().services(), board_);
  }
  void AddServices(Runtime& runtime) override {
    if (board_) ProvideBoard(runtime.services(), board_);
  }
  void CloseBoard() {
    if (runtime_) WithdrawBoard(rt().services());
    board_.reset();
  }
  // An account made directly on the board (signed in), with its user name when given.
  BoardUser MakeUser(const std::string& email, const std::string& name) {
    auto outcome = board_->CreateAccount(email, "password1").Wait();
    EXPECT_TRUE(outcome.Succeeded()) << outcome.message;
    BoardUser user = outcome.value.value_or(BoardUser{});
    if (!name.empty()) {
      (void)board_->Root().Child("users/" + user.userId + "/username").SetText(name).Wait();
    }
    return user;
  }
  std::string StoredName(const std::string& uid) {
    auto read = board_->Root().Child("users/" + uid + "/username").ReadOnce().Wait();
    return read.Succeeded() ? read.value->Text() : "<read failed>";
  }
  int LoadedCount(const std::string& scene) {
    int n = 0;
    for (size_t i = 0; i < rt().scenes().sceneCount(); ++i) n += rt().scenes().scene(i).name() == scene;
    return n;
  }

  std::shared_ptr<EmbeddedBoard> board_;
};

}  // namespace gh::test
