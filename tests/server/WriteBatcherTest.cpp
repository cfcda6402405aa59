// Writes of several callers committed together: each is judged as its own caller, also next
// to writes refused by their checks, and concurrent writers through the batcher all land.
#include <gtest/gtest.h>

#include <thread>

#include "board/Board.h"
#include "board/server/WriteBatcher.h"
#include "tests/board/BoardTestSupport.h"

namespace gh::test {
namespace {

class GroupWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board::Options options;
    options.dataDir = dir_.path();
    UseTestPasswordCost(options.accounts);
    Result<std::unique_ptr<Board>> opened = Board::Open(options);
    ASSERT_TRUE(opened.ok()) << opened.message();
    board_ = std::move(opened).value();
  }
  std::string Name(const std::string& uid) {
    Result<TreeValue> value = board_->tree().Read(*BoardPath::Parse("users/" + uid + "/username"));
    return value && !value->IsNull() ? value->AsString() : std::string();
  }
  static BoardWrite SetName(const std::string& uid, const std::string& json) {
    return BoardWrite::SetJson(*BoardPath::Parse("users/" + uid + "/username"), json);
  }

  TempDir dir_;
  std::unique_ptr<Board> board_;
};

TEST_F(GroupWriteTest, EachWriteIsJudgedAsItsOwnCaller) {
  std::vector<Board::CallerWrite> writes = {
      {"alice", SetName("alice", "\"a\"")},
      {"bob", SetName("alice", "\"b\"")},    // not bob's node
      {"bob", SetName("bob", "{bad")},       // refused before the rules look at it
      {"alice", SetName("bob", "\"c\"")},    // not alice's node
      {"bob", SetName("bob", "\"bob\"")},
      {std::nullopt, SetName("bob", "\"d\"")},
  };
  std::vector<Status> results = board_->WriteEach(std::move(writes));
  ASSERT_EQ(results.size(), 6u);
  EXPECT_TRUE(results[0].ok());
  EXPECT_EQ(results[1].message(), Board::PERMISSION_DENIED);
  EXPECT_FALSE(results[2].ok());
  EXPECT_NE(results[2].message(), Board::PERMISSION_DENIED);
  EXPECT_EQ(results[3].message(), Board::PERMISSION_DENIED);
  EXPECT_TRUE(results[4].ok());
  EXPECT_EQ(results[5].message(), Board::PERMISSION_DENIED);
  EXPECT_EQ(Name("alice"), "a");
  EXPECT_EQ(Name("bob"), "bob");
}

TEST_F(GroupWriteTest, ConcurrentWritersThroughTheBatcherAllLand) {
  WriteBatcher batcher(*board_);
  constexpr int WRITERS = 32;
  std::vector<Status> results(WRITERS, Error{"not run"});
  std::vector<std::thread> threads;
  for (int i = 0; i < WRITERS; ++i) {
    threads.emplace_back([&, i] {
      std::string uid = "user" + std::to_string(i);
      // Odd writers try another's node as well; that alone is refused.
      if (i % 2 == 1) {
        EXPECT_FALSE(batcher.Write("user" + std::to_string(i - 1), SetName(uid, "\"x\"")).ok());
      }
      results[i] = batcher.Write(uid, SetName(uid, "\"name" + std::to_string(i) + "\""));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < WRITERS; ++i) {
    EXPECT_TRUE(results[i].ok()) << i << ": " << (results[i] ? "" : results[i].message());
    EXPECT_EQ(Name("user" + std::to_string(i)), "name" + std::to_string(i));
  }
}

}  // namespace
}  // namespace gh::test
