// The shipped access rules, judged on a real board: who may read and write what.
#include "board/AccessRules.h"

#include <gtest/gtest.h>

#include "board/Board.h"
#include "platform/core/Log.h"
#include "tests/board/BoardTestSupport.h"

namespace gh {
namespace {

// Opens a real board in a temporary folder, fills it with one story, one comment and one user,
// then tries writes and reads as different callers and compares each outcome with a table. A
// caller is an optional user id, and an empty one stands for somebody not signed in. Write cases
// get a fresh board each, since an allowed write changes it, while read cases share one. A refused
// write must also leave the tree as it was and put its path in the log. The last test feeds faulty
// rule texts to the parser and expects the line at fault in the message.
const std::optional<std::string> ALICE = "alice";
const std::optional<std::string> BOB = "bob";
const std::optional<std::string> NOBODY = std::nullopt;

// The extra text goes in just before the closing brace, so it must bring its own leading comma, as
// in ,"extra":1. The timestamp is inserted unquoted, which lets a case pass a quoted one and so
// test a string where a number belongs. Nothing is escaped, so arguments must already be fit for
// JSON.
std::string Story(const std::string& authorId, const std::string& extra = "",
                  const std::string& title = "A title", int votes = 0,
                  const std::string& timestamp = "1700000000") {
  return R"({"title":")" + title + R"(","postDate":"12/7/2023 10:00:00 PM","authorId":")" +
         authorId + R"(","author":"Al","content":"Body","votes":)" + std::to_string(votes) +
         R"(,"timestamp":)" + timestamp + R"(,"appVersion":110621)" + extra + "}";
}

// The id in the body is given separately from the one in the path, so a case can make them differ:
// C9 written under C2 is refused.
std::string Comment(const std::string& authorId, const std::string& commentId,
                    const std::string& body = "Nice") {
  return R"({"author":"Bo","age":"Dec 7","body":")" + body + R"(","authorId":")" + authorId +
         R"(","commentId":")" + commentId + R"(","timestamp":1700000100})";
}

class AccessRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp also runs again in the middle of a test, once for each write case. The old board has
    // to close before the next line deletes the folder it keeps its data in.
    board_.reset();
    dir_ = std::make_unique<test::TempDir>();
    Board::Options options;
    options.dataDir = dir_->path();
    test::UseTestPasswordCost(options.accounts);
    auto opened = Board::Open(options);
    ASSERT_TRUE(opened.ok()) << opened.message();
    board_ = std::move(opened).value();
    // Alice's story S1 with Bob's comment C1 on it.
    ASSERT_TRUE(Write(ALICE, "stories/S1", Story("alice")).ok());
    // The story must be written first, because a comment under a story that does not exist is
    // refused, as the stories/S9 case shows.
    ASSERT_TRUE(Write(BOB, "stories/S1/comments/C1", Comment("bob", "C1")).ok());
    ASSERT_TRUE(Write(ALICE, "users/alice", R"({"username":"Al","stories":{"S1":true}})").ok());
  }

  // Sends a single change as a batch of one and returns its status. No JSON means removal, which
  // differs from writing an empty value. The path is parsed without a check, so it must be valid;
  // an empty path means the root.
  Status Write(const std::optional<std::string>& caller, const std::string& path,
               const std::optional<std::string>& json) {
    BoardPath at = *BoardPath::Parse(path);
    BoardWrite write = json ? BoardWrite::SetJson(at, *json) : BoardWrite::Remove(at);
    std::vector<BoardWrite> writes;
    writes.push_back(std::move(write));
    return std::move(board_->Write(caller, std::move(writes))[0]);
  }

  // Members are destroyed in reverse order, so declaring the folder before the board lets the
  // board close while its folder still exists.
  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<Board> board_;
};

TEST_F(AccessRulesTest, WritesAreAllowedOrDeniedAsTheRulesSay) {
  struct Case {
    std::optional<std::string> caller;
    std::string path;
    std::optional<std::string> json;  // none: remove
    bool allowed;
  };
  std::string e40;
  // This name is accepted below while 41 plain letters are refused, so the limit of 40 counts
  // characters and not bytes.
  for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9";  // 40 characters, 80 bytes
  // Rows do not build on each other: one removes S1, yet later rows still find it. Limits are
  // tried on both sides, such as titles of 200 and 201 characters and comment bodies of 2000 and
  // 2001. Most refused rows differ from an allowed one in a single respect, such as the caller,
  // which shows what caused the refusal.
  const Case cases[] = {
      // users/{uid}: only that user, only the listed values
      {ALICE, "users/alice/username", R"("Alice")", true},
      {ALICE, "users/alice/username", "\"" + e40 + "\"", true},
      {ALICE, "users/alice/username", "\"" + std::string(41, 'a') + "\"", false},
      {ALICE, "users/alice/username", R"("")", false},
      {ALICE, "users/alice/username", "5", false},
      {BOB, "users/alice/username", R"("Bob")", false},
      {NOBODY, "users/alice/username", R"("X")", false},
      {ALICE, "users/alice/stories/S2", "true", true},
      {ALICE, "users/alice/stories/S2", "false", false},
      {ALICE, "users/alice/stories/S2", R"("yes")", false},
      {ALICE, "users/alice/other", R"("x")", false},
      {ALICE, "users/alice", R"({"username":"A","stories":{"S9":true}})", true},
      {ALICE, "users/alice", R"({"username":"A","admin":true})", false},
      {ALICE, "users/alice/stories/S1", std::nullopt, true},
      {BOB, "users/alice/stories/S1", std::nullopt, false},
      {ALICE, "users", R"({"alice":{"username":"A"}})", false},
      // stories/{storyId}: created once, whole, by its author
      {ALICE, "stories/S2", Story("alice"), true},
      {BOB, "stories/S2", Story("alice"), false},
      {NOBODY, "stories/S2", Story("alice"), false},
      {ALICE, "stories/S2", Story("alice", R"(,"extra":1)"), false},
      {ALICE, "stories/S2", R"({"title":"T","authorId":"alice"})", false},
      {ALICE, "stories/S2", Story("alice", "", std::string(200, 't')), true},
      {ALICE, "stories/S2", Story("alice", "", std::string(201, 't')), false},
      {ALICE, "stories/S2", Story("alice", "", "T", 1), false},
      {ALICE, "stories/S2", Story("alice", "", "T", 0, R"("1700000000")"), false},
      {ALICE, "stories/S2", Story("alice", "", "T", 0, "2147483648"), false},
      {ALICE, "stories/S2", Story("alice", R"(,"comments":{"c":{"body":"x"}})"), false},
      {ALICE, "stories/S1", Story("alice"), false},  // exists: never overwritten
      {ALICE, "stories/S1/title", R"("New")", false},
      {ALICE, "stories", R"({"S3":1})", false},
      {ALICE, "stories", std::nullopt, false},
      {ALICE, "", std::nullopt, false},
      {BOB, "stories/S1", std::nullopt, false},
      {ALICE, "stories/S1", std::nullopt, true},    // with its comments
      {ALICE, "stories/none", std::nullopt, true},  // nothing there
      // stories/{storyId}/comments/{commentId}
      {BOB, "stories/S1/comments/C2", Comment("bob", "C2"), true},
      {ALICE, "stories/S1/comments/C2", Comment("bob", "C2"), false},
      {BOB, "stories/S1/comments/C2", Comment("bob", "C9"), false},
      {BOB, "stories/S1/comments/C2", Comment("bob", "C2", std::string(2001, 'b')), false},
      {BOB, "stories/S1/comments/C2", Comment("bob", "C2", std::string(2000, 'b')), true},
      {BOB, "stories/S9/comments/C2", Comment("bob", "C2"), false},  // no such story
      {NOBODY, "stories/S1/comments/C2", Comment("bob", "C2"), false},
      {BOB, "stories/S1/comments/C1", Comment("bob", "C1"), false},  // exists
      {ALICE, "stories/S1/comments/C1", std::nullopt, false},
      {BOB, "stories/S1/comments/C1", std::nullopt, true},
      {BOB, "stories/S1/comments", std::nullopt, false},
      {BOB, "stories/S1/comments/C1/body", R"("edited")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " by " + c.caller.value_or("nobody") + " <- " +
                 c.json.value_or("remove"));
    SetUp();  // a fresh board for each case
    // Reads the tree directly, because Board::Read applies the rules and would refuse the root
    // even to Alice.
    Result<TreeValue> before = board_->tree().Read(BoardPath());
    // Drops the lines logged while the board was set up, so the last line read below belongs to
    // this write.
    Log::TakeLines();
    Status done = Write(c.caller, c.path, c.json);
    EXPECT_EQ(done.ok(), c.allowed) << (done.ok() ? "" : done.message());
    if (!done.ok()) {
      // The caller gets the same fixed text whatever the reason, and the path is looked for in the
      // log instead.
      EXPECT_EQ(done.message(), Board::PERMISSION_DENIED);
      std::vector<LogLine> lines = Log::TakeLines();
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.back().text.find(c.path), std::string::npos) << lines.back().text;
      // Comparing the whole tree as JSON also catches a change made somewhere other than the
      // refused path.
      EXPECT_EQ(board_->tree().Read(BoardPath())->ToJson(), before->ToJson());  // nothing changed
    }
  }
}

TEST_F(AccessRulesTest, ReadsAreAllowedOrDeniedAsTheRulesSay) {
  struct Case {
    std::optional<std::string> caller;
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {ALICE, "users/alice", true}, {ALICE, "users/alice/username", true},
      {BOB, "users/alice", false},  {NOBODY, "users/alice", false},
      {ALICE, "users", false},      {ALICE, "", false},
      {BOB, "stories", true},       {BOB, "stories/S1/comments", true},
      {NOBODY, "stories", false},   {NOBODY, "stories/S1", false},
  };
  // Reading changes nothing, so these cases can share the board from SetUp.
  for (const Case& c : cases) {
    Result<TreeValue> read = board_->Read(c.caller, *BoardPath::Parse(c.path));
    EXPECT_EQ(read.ok(), c.allowed) << c.path << " by " << c.caller.value_or("nobody");
    if (!read.ok()) {
      EXPECT_EQ(read.message(), Board::PERMISSION_DENIED);
    }
  }
}

TEST(AccessRulesFileTest, ABadFileIsRefusedWithItsLine) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"stories\n  read: signed-in\n  raed: anyone\n", "line 3"},
      {"  read: anyone\n", "line 1"},
      {"stories\n  read: everyone\n", "line 2"},
      {"a.b\n  read: anyone\n", "line 1"},
      {"x/{id}\n  record: signed-in\n  member n: text 5..1\n", "line 3"},
      {"x/{id}\n  write: caller = {uid}\n", "line 2"},
      {"x\n  read: anyone\n\n# again\nx\n  read: anyone\n", "line 5"},
      {"x/{id}\n  record: signed-in\n", "line 1"},  // a record without members
      {"x\n  read: signed-in or everyone\n", "line 2"},
      {"x/{id}\n  record: signed-in or caller = authorId\n  member a: true\n", "line 2"},
      {"x\n  value: one of\n", "line 2"},
      {"x\n  value: one of a,,b\n", "line 2"},
  };
  for (const Case& c : cases) {
    Result<AccessRules> rules = AccessRules::Parse(c.text, "test.rules");
    ASSERT_FALSE(rules.ok()) << c.text;
    EXPECT_NE(rules.message().find("test.rules " + c.line + ":"), std::string::npos)
        << rules.message();
  }
  // The built-in rules must parse, which also shows that the parser does not simply refuse
  // everything.
  EXPECT_TRUE(AccessRules::Parse(AccessRules::DefaultText(), "board.rules").ok());
}

}  // namespace
}  // namespace gh
