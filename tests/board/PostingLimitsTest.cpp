// The posting rates of a board, on a clock the test sets: posts are counted over a minute and a
// day, several posts of one write are counted one after another, and counts that have left their
// window (and marks of one post each, as earlier versions kept them) are removed from the tree.
#include "board/Board.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/board/ErrorCode.h"
#include "tests/board/BoardTestSupport.h"

namespace gh {
namespace {

constexpr int64_t MINUTE_MS = 60 * 1000;
constexpr int64_t HOUR_MS = 60 * MINUTE_MS;
constexpr int64_t DAY_MS = 24 * HOUR_MS;
constexpr int64_t START_MS = 1'800'000'000'000;  // on a whole minute
const std::string UID = "u1";

class PostingLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board::Options options;
    options.dataDir = dir_.path();
    test::UseTestPasswordCost(options.accounts);
    options.posting = PostingLimits::Rates{2, 4, 10, 300};
    options.nowMs = [this] { return now_.load(); };
    Result<std::unique_ptr<Board>> board = Board::Open(std::move(options));
    ASSERT_TRUE(board) << board.error().message;
    board_ = std::move(board).value();
  }

  static BoardWrite Story(const std::string& id) {
    const std::string json = R"({"title":"A story","postDate":"12/7/2026 9:00:00 PM","authorId":")" +
                             UID + R"(","author":"someone","content":"It was a dark night.",)" +
                             R"("votes":0,"timestamp":100,"appVersion":110621})";
    return BoardWrite::SetJson(*BoardPath::Parse("stories/" + id), json);
  }

  // What a post of the story with this id gets: "ok", or the message of its refusal.
  std::string Post(const std::string& id) {
    std::vector<BoardWrite> writes;
    writes.push_back(Story(id));
    return Outcome(board_->Write(UID, std::move(writes))[0]);
  }

  static std::string Outcome(const Status& status) {
    if (status) return "ok";
    EXPECT_EQ(status.code(), ErrorCode::Throttled) << status.message();
    return status.message();
  }

  std::string Stored(const std::string& path) {
    Result<TreeValue> value = board_->tree().Read(*BoardPath::Parse(path));
    return value ? value->ToJson() : "(" + value.error().message + ")";
  }

  test::TempDir dir_;
  std::atomic<int64_t> now_{START_MS};
  std::unique_ptr<Board> board_;
};

TEST_F(PostingLimitsTest, PostsAreCountedOverAMinuteAndADayAndOldCountsGo) {
  // Marks of one post each, as earlier versions wrote them: one of the last day counts, one
  // older goes.
  const std::string marks = "posting/" + UID + "/stories/";
  ASSERT_TRUE(board_->tree().Apply(
      BoardWrite::Set(*BoardPath::Parse(marks + "-Recent"), TreeValue::Integer(START_MS - 10 * HOUR_MS))));
  ASSERT_TRUE(board_->tree().Apply(
      BoardWrite::Set(*BoardPath::Parse(marks + "-Old"), TreeValue::Integer(START_MS - DAY_MS - 1))));

  const std::string tooFast = PostingLimits::TOO_FAST;
  const std::string dayFull = PostingLimits::DAY_FULL;
  struct Step {
    int64_t atMs;  // from the start
    const char* story;
    std::string expected;
  };
  const Step steps[] = {
      {0, "-S1", "ok"},
      {100, "-S2", "ok"},
      {200, "-S3", tooFast},            // 2 a minute
      {59 * 1000, "-S3", tooFast},      // still inside the minute
      {61 * 1000, "-S3", "ok"},         // 4 in the day with the recent mark
      {2 * MINUTE_MS, "-S4", dayFull},  // 4 a day
      {14 * HOUR_MS + 1000, "-S4", "ok"},  // the recent mark has left the day
      {14 * HOUR_MS + 2000, "-S5", dayFull},
      {DAY_MS + 2 * MINUTE_MS, "-S5", "ok"},  // the first day's posts have left it
      {2 * DAY_MS + 3 * MINUTE_MS, "-S6", "ok"},
  };
  for (const Step& step : steps) {
    now_ = START_MS + step.atMs;
    EXPECT_EQ(Post(step.story), step.expected) << step.story << " at +" << step.atMs << " ms";
  }
  EXPECT_EQ(Stored("stories/-S4/authorId"), "\"" + UID + "\"");
  EXPECT_EQ(Stored("stories/-S6/authorId"), "\"" + UID + "\"");

  // Only the counts of the last post are left: the older ones and both earlier marks are gone.
  const int64_t last = START_MS + 2 * DAY_MS + 3 * MINUTE_MS;
  EXPECT_EQ(Stored("posting/" + UID + "/stories"),
            R"({"m)" + std::to_string(last / MINUTE_MS) + R"(":1,"s)" +
                std::to_string(last / 1000) + R"(":1})");
}

TEST_F(PostingLimitsTest, PostsOfOneWriteAreCountedOneAfterAnother) {
  std::vector<BoardWrite> writes;
  for (const char* id : {"-S1", "-S2", "-S3"}) writes.push_back(Story(id));
  std::vector<Status> results = board_->Write(UID, std::move(writes));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Outcome(results[0]), "ok");
  EXPECT_EQ(Outcome(results[1]), "ok");
  EXPECT_EQ(Outcome(results[2]), PostingLimits::TOO_FAST);
  EXPECT_EQ(Stored("stories/-S3"), "null");
  EXPECT_EQ(Stored("posting/" + UID + "/stories/s" + std::to_string(START_MS / 1000)), "2")
      << "the refused post is not counted";
}

}  // namespace
}  // namespace gh
