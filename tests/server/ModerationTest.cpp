// Moderation over HTTP against a real ghosthunt-server: moderators given by the owner's
// command, reports that hide an item past the threshold, moderators' decisions, deletions and
// suspensions, blocks, posting rates, and every refusal of the rules.
#include "board/PostingLimits.h"
#include "tests/server/ModerationFixture.h"

namespace gh::test {
namespace {

// Plays authors, readers, reporters and moderators against one server and compares what each of
// them sees of the same items. Reports, decisions, blocks and suspensions are written as plain
// database records, and their effect is then read back through Feed and Read with the token of the
// account in question. Hiding is a matter of who reads, so most checks come in pairs: gone for one
// account, still there for the author or a moderator. The tests on the command, on deletion and on
// suspension also look at exit codes, the server's output and the error messages.
class ModerationTest : public ModerationFixture {
 protected:
  // The keys of the first page of the feed as the account sees it.
  std::vector<std::string> Feed(const Account& reader, int limit = 10) {
    // The %22 are the encoded quotes around the order key. limitToFirst takes the lowest
    // timestamps, so the oldest story leads the page.
    HttpClient::Response page =
        Call("GET", "/v1/db/stories?orderBy=%22timestamp%22&limitToFirst=" +
                        std::to_string(limit), "", reader.token);
    EXPECT_EQ(page.status, 200) << page.body;
    std::vector<std::string> keys;
    Result<Json> parsed = Json::Parse(page.body);
    if (!parsed || !parsed->isObject() || !parsed->Find("children")) return keys;
    // Each child is an array with its key in the first place. An unexpected body gives an empty
    // list instead of a crash.
    for (const Json& child : parsed->Find("children")->items())
      keys.push_back(child.items()[0].asString());
    return keys;
  }
  // Three accounts that can report, named {prefix}1@ to {prefix}3@.
  std::vector<Account> Reporters(const std::string& prefix) {
    return {SignUp(prefix + "1@example.com"), SignUp(prefix + "2@example.com"),
            SignUp(prefix + "3@example.com")};
  }
  // Expects 200 even for hidden items, because those read as null or {} and not as an error. Reads
  // that the rules refuse need Call instead.
  std::string Read(const Account& reader, const std::string& path) {
    HttpClient::Response read = Call("GET", "/v1/db/" + path, "", reader.token);
    EXPECT_EQ(read.status, 200) << path << ": " << read.body;
    return read.body;
  }

};

TEST_F(ModerationTest, TheOwnerGivesAndTakesTheRoleByCommand) {
  Account mod = Moderator("mod@example.com");
  CommandRun listed = Moderators("list");
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.output.find(mod.uid + " mod@example.com"), std::string::npos) << listed.output;
  EXPECT_EQ(Read(mod, "moderators/" + mod.uid), "\"mod@example.com\"");

  // Exit code 1 stands for an account that is not found, 2 for a subcommand the command does not
  // know.
  CommandRun unknown = Moderators("add nobody@example.com");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("No account"), std::string::npos) << unknown.output;
  EXPECT_EQ(Moderators("promote mod@example.com").status, 2);

  // Nobody makes themselves a moderator, nor reads who the others are.
  Account eve = SignUp("eve@example.com");
  EXPECT_EQ(Call("PUT", "/v1/db/moderators/" + eve.uid, "\"eve@example.com\"", eve.token).status,
            403);
  // The moderator could read this same entry above, so the refusal depends on who asks.
  EXPECT_EQ(Call("GET", "/v1/db/moderators/" + mod.uid, "", eve.token).status, 403);

  EXPECT_EQ(Moderators("remove mod@example.com").status, 0);
  EXPECT_EQ(Moderators("list").output, "");
  // The token dates from sign-up, before the role was given and taken, so losing the role takes
  // effect without a new sign-in.
  EXPECT_EQ(Call("GET", "/v1/db/reports", "", mod.token).status, 403);
}

TEST_F(ModerationTest, ReportsHideAStoryFromOthersUntilAModeratorRestoresIt) {
  Account a = SignUp("a@example.com");
  Account c = SignUp("c@example.com");
  Account mod = Moderator("mod@example.com");
  std::vector<Account> reporters = Reporters("b");
  // Twelve stories: the reported one is the oldest, so it would lead every page.
  ASSERT_EQ(Post(a, "-Story00", 100), 200);
  // Gives -Story11 to -Story21 with timestamps 101 to 111, all by the reading account, so -Story00
  // at 100 is the one story here by another author.
  for (int i = 1; i < 12; ++i) ASSERT_EQ(Post(c, "-Story" + std::to_string(10 + i), 100 + i), 200);

  ASSERT_EQ(Report(reporters[0], "-Story00", "-Story00").status, 200);
  ASSERT_EQ(Report(reporters[1], "-Story00", "-Story00", "abuse").status, 200);
  EXPECT_EQ(Feed(c).front(), "-Story00") << "two reports do not hide it";
  // The third report, each from a different account and with a different reason, is the one that
  // hides the story.
  ASSERT_EQ(Report(reporters[2], "-Story00", "-Story00", "other").status, 200);

  const std::vector<std::string> seenByC = Feed(c);
  // Twelve stories less the hidden one leave 11, enough for a page of 10. Hiding after the page
  // was cut would give 9.
  EXPECT_EQ(seenByC.size(), 10u) << "the page is filled from further stories";
  EXPECT_EQ(std::find(seenByC.begin(), seenByC.end(), "-Story00"), seenByC.end());
  EXPECT_EQ(Read(c, "stories/-Story00"), "null");
  // A path inside a hidden story must be hidden as well, or its fields could be read one at a
  // time.
  EXPECT_EQ(Read(c, "stories/-Story00/title"), "null");
  EXPECT_EQ(Feed(a).front(), "-Story00") << "its author still sees it";
  EXPECT_EQ(Feed(mod).front(), "-Story00") << "the moderators see it";

  // The queue: the moderator reads the reports.
  HttpClient::Response queue = Call("GET", "/v1/db/reports", "", mod.token);
  EXPECT_EQ(queue.status, 200);
  EXPECT_NE(queue.body.find(reporters[2].uid), std::string::npos);

  // The three reports are still on record, so the restoring decision has to outweigh their number.
  ASSERT_EQ(Call("PUT", "/v1/db/moderation/-Story00",
                 Decision("restored", mod.uid, "-Story00", "Reports were a pile-on."), mod.token)
                .status,
            200);
  EXPECT_EQ(Feed(c).front(), "-Story00");
  // The decision also shows in the server's output with its moderator and reason. The output is
  // waited for, as it comes from another process.
  EXPECT_TRUE(server_->WaitForOutput("Moderator " + mod.uid + " wrote \"moderation/-Story00\""));
  EXPECT_TRUE(server_->WaitForOutput("why: Reports were a pile-on.")) << server_->output();

  // A moderator can also hide an item outright.
  ASSERT_EQ(Call("PUT", "/v1/db/moderation/-Story11",
                 Decision("hidden", mod.uid, "-Story11", "Off topic."), mod.token)
                .status,
            200);
  const std::vector<std::string> after = Feed(a);
  EXPECT_EQ(std::find(after.begin(), after.end(), "-Story11"), after.end());
  // Place 1 follows from the timestamps: the restored -Story00 at 100, then -Story11 at 101.
  EXPECT_EQ(Feed(c)[1], "-Story11") << "its author still sees it";
}

TEST_F(ModerationTest, ReportedCommentsLeaveTheirStoryForOthers) {
  Account a = SignUp("a@example.com");
  Account c = SignUp("c@example.com");
  ASSERT_EQ(Post(c, "-Story01", 100), 200);
  const std::string comments = "/v1/db/stories/-Story01/comments/";
  ASSERT_EQ(Call("PUT", comments + "-Comment1", CommentJson(a.uid, "-Comment1", 101), a.token)
                .status,
            200);
  for (const char* email : {"r1@example.com", "r2@example.com", "r3@example.com"})
    ASSERT_EQ(Report(SignUp(email), "-Comment1", "-Story01", "abuse").status, 200);
  // The list of comments reads as an empty object, while the comment read by its own path is null.
  // The reader wrote the story, which gives no right to see a hidden comment under it.
  EXPECT_EQ(Read(c, "stories/-Story01/comments"), "{}");
  EXPECT_EQ(Read(c, "stories/-Story01/comments/-Comment1"), "null");
  EXPECT_NE(Read(a, "stories/-Story01/comments").find("-Comment1"), std::string::npos);
}

// A page's decisions and reports are read together: those of other items between the page's
// keys (a few, or more than one read passes over) and under keys that begin with a page item's
// key leave the page as each item's own decisions make it.
TEST_F(ModerationTest, DecisionsOfOtherItemsAmongAPageLeaveItAsItIs) {
  Account c = SignUp("c@example.com");
  Account d = SignUp("d@example.com");
  Account mod = Moderator("mod@example.com");
  std::vector<Account> reporters = Reporters("r");
  // Both lambdas return nothing so that ASSERT_EQ may be used in them; a failure leaves the
  // lambda, not the test. The item need not exist: several keys decided on below were never
  // posted.
  const auto decide = [&](const std::string& item, const std::string& state) {
    ASSERT_EQ(Call("PUT", "/v1/db/moderation/" + item, Decision(state, mod.uid, item, "Checked."),
                   mod.token)
                  .status,
              200);
  };
  const auto report = [&](const std::string& item) {
    for (const Account& reporter : reporters) ASSERT_EQ(Report(reporter, item, item).status, 200);
  };
  struct Case {
    std::string prefix;
    int between;  // decisions of other items between the page's keys
  };
  // The keys of the case's stories in a feed of all the stories so far.
  const auto of = [](const std::vector<std::string>& feed, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& key : feed) {
      if (key.starts_with(prefix)) kept.push_back(key);
    }
    return kept;
  };
  // Runs on through both passes, so timestamps never repeat and the second pass's stories follow
  // the first's.
  int timestamp = 100;
  for (const Case& pageCase : {Case{"-A", 3}, Case{"-B", 100}}) {
    SCOPED_TRACE(pageCase.prefix);
    const std::string& p = pageCase.prefix;
    for (int i = 1; i <= 8; ++i) {
      ASSERT_EQ(Post(c, p + "Story" + std::to_string(i), ++timestamp), 200);
    }
    ASSERT_EQ(Comment(d, p + "Story1", p + "Story1c", ++timestamp), 200);
    // Stories 3 and 6 go, one by decision and one by three reports. Story 5 has three reports too
    // but is restored, so it stays.
    decide(p + "Story3", "hidden");
    report(p + "Story6");
    report(p + "Story5");
    decide(p + "Story5", "restored");
    // Keys such as -AStory4x0 sort after -AStory4 and before -AStory5, right among the keys of the
    // page.
    for (int i = 0; i < pageCase.between; ++i) decide(p + "Story4x" + std::to_string(i), "hidden");
    // Neighbours whose keys only begin like a real one. The reports on Story2x must not hide
    // Story2, and restoring Story7x must not save Story7 from its own three reports. Likewise the
    // decision on Story1cx must leave the comment Story1c alone.
    report(p + "Story2x");
    decide(p + "Story7x", "restored");
    report(p + "Story7");
    decide(p + "Story1cx", "hidden");

    // Of 1 to 8, the numbers 3, 6 and 7 are hidden, which leaves 1, 2, 4, 5 and 8.
    EXPECT_EQ(of(Feed(d, 20), p), (std::vector<std::string>{p + "Story1", p + "Story2",
                                                             p + "Story4", p + "Story5",
                                                             p + "Story8"}));
    // Read by the story's author, who did not write the comment, so seeing it shows that it is not
    // hidden.
    EXPECT_NE(Read(c, "stories/" + p + "Story1").find(p + "Story1c"), std::string::npos);
    EXPECT_EQ(of(Feed(mod, 20), p).size(), 8u);
    EXPECT_EQ(of(Feed(c, 20), p).size(), 8u) << "their author sees them all";
  }
}

TEST_F(ModerationTest, EveryRefusalOfTheRules) {
  Account a = SignUp("a@example.com");
  Account b = SignUp("b@example.com");
  Account mod = Moderator("mod@example.com");
  ASSERT_EQ(Post(a, "-Story01", 100), 200);
  // Has to be on record before the table runs: the second report and the withdrawal are refused
  // for what they do to this one.
  ASSERT_EQ(Report(b, "-Story01", "-Story01").status, 200);
  struct Case {
    std::string what;
    const Account* who;
    std::string method, path, body;
    int status;
  };
  // Each row breaks one rule and is otherwise well formed, so that its 403 can be put down to that
  // rule. The second report, for instance, gives a valid reason, and the forged signature comes
  // from a real moderator.
  const std::vector<Case> cases = {
      {"report twice", &b, "PUT", "reports/-Story01/" + b.uid, ReportJson("abuse", "-Story01"),
       403},
      {"report in another's name", &a, "PUT", "reports/-Story01/" + b.uid,
       ReportJson("spam", "-Story01"), 403},
      {"report with an unknown reason", &a, "PUT", "reports/-Story01/" + a.uid,
       ReportJson("boring", "-Story01"), 403},
      {"withdraw a report", &b, "DELETE", "reports/-Story01/" + b.uid, "", 403},
      {"read the reports", &b, "GET", "reports", "", 403},
      {"hide as a non-moderator", &b, "PUT", "moderation/-Story01",
       Decision("hidden", b.uid, "-Story01", "I do not like it."), 403},
      {"restore one's own story", &a, "PUT", "moderation/-Story01/state", "\"restored\"", 403},
      {"delete another's story", &b, "DELETE", "stories/-Story01", "", 403},
      {"suspend as a non-moderator", &b, "PUT", "suspensions/" + a.uid + "/untilMs",
       "99999999999999", 403},
      {"sign a decision as another moderator", &mod, "PUT", "moderation/-Story01/by",
       "\"" + b.uid + "\"", 403},
      {"an unknown decision", &mod, "PUT", "moderation/-Story01/state", "\"banished\"", 403},
      {"write a posting mark", &a, "PUT", "posting/" + a.uid + "/stories/-Story01", "0", 403},
  };
  for (const Case& c : cases) {
    HttpClient::Response response = Call(c.method, "/v1/db/" + c.path, c.body, c.who->token);
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    EXPECT_EQ(ErrorCode(response), "permission_denied") << c.what;
  }
  // Read as the author, who would see the story even if it were hidden; null could only mean that
  // it is gone.
  EXPECT_NE(Read(a, "stories/-Story01"), "null") << "nothing refused changed the story";
}

TEST_F(ModerationTest, ModeratorsDeleteAnyItemAndSuspendAccounts) {
  Account a = SignUp("a@example.com");
  Account mod = Moderator("mod@example.com");
  ASSERT_EQ(Post(a, "-Story01", 100), 200);
  ASSERT_EQ(Post(a, "-Story02", 101), 200);
  // Goes before the deletion because the output line for the deletion quotes the reason given
  // here.
  ASSERT_EQ(Call("PUT", "/v1/db/moderation/-Story01",
                 Decision("deleted", mod.uid, "-Story01", "Spam link."), mod.token)
                .status,
            200);
  ASSERT_EQ(Call("DELETE", "/v1/db/stories/-Story01", "", mod.token).status, 200);
  EXPECT_EQ(Read(a, "stories/-Story01"), "null");
  EXPECT_TRUE(server_->WaitForOutput("Moderator " + mod.uid + " deleted the story \"stories/-Story01\" of user " +
                                     a.uid + "; why: Spam link."))
      << server_->output();

  Json suspension = Json::MakeObject();
  // Large enough that the suspension is still running when the test lifts it.
  suspension.Set("untilMs", 99999999999999.0);
  suspension.Set("why", "Flooding.");
  suspension.Set("by", mod.uid);
  ASSERT_EQ(Call("PUT", "/v1/db/suspensions/" + a.uid, suspension.Dump(), mod.token).status, 200);
  HttpClient::Response refused = Call("PUT", "/v1/db/stories/-Story03", StoryJson(a.uid, 102),
                                      a.token);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(Member(Member(refused.body, "error"), "message"), PostingLimits::SUSPENDED);
  // A suspension stops deletions too, even of the user's own story, and not just new posts.
  EXPECT_EQ(Call("DELETE", "/v1/db/stories/-Story02", "", a.token).status, 403);
  EXPECT_NE(Read(a, "suspensions/" + a.uid).find("Flooding."), std::string::npos)
      << "the suspended user can read why";

  // Lifted: the user posts again.
  ASSERT_EQ(Call("DELETE", "/v1/db/suspensions/" + a.uid, "", mod.token).status, 200);
  // The same key that was refused under suspension is accepted now.
  EXPECT_EQ(Post(a, "-Story03", 102), 200);
}

TEST_F(ModerationTest, BlockedAuthorsVanishForTheBlockerAtOnce) {
  Account a = SignUp("a@example.com");
  Account b = SignUp("b@example.com");
  Account c = SignUp("c@example.com");
  ASSERT_EQ(Post(a, "-Story01", 100), 200);
  ASSERT_EQ(Post(b, "-Story02", 101), 200);
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-Story02/comments/-Comment1",
                 CommentJson(a.uid, "-Comment1", 102), a.token)
                .status,
            200);
  // A block is kept under the blocker's own user node, keyed by the blocked account. That is why
  // it works for one reader only and why others may not write it.
  const std::string block = "/v1/db/users/" + c.uid + "/blocks/" + a.uid;
  ASSERT_EQ(Call("PUT", block, "true", c.token).status, 200);
  EXPECT_EQ(Feed(c), std::vector<std::string>{"-Story02"});
  // The blocked user's comment also disappears from a story by someone else, while that story
  // stays in the feed.
  EXPECT_EQ(Read(c, "stories/-Story02/comments"), "{}");
  EXPECT_EQ(Read(c, "stories/-Story01"), "null");
  EXPECT_EQ(Feed(b).size(), 2u) << "only for the one who blocks";
  EXPECT_EQ(Call("PUT", "/v1/db/users/" + b.uid + "/blocks/" + a.uid, "true", c.token).status, 403)
      << "nobody blocks in another's name";

  ASSERT_EQ(Call("DELETE", block, "", c.token).status, 200);
  // Both stories are back, so blocking filters what is read and removes nothing.
  EXPECT_EQ(Feed(c).size(), 2u);
}

// Replaces the inherited SetUp to start the server with limits low enough to reach in a few
// requests. Comments get 100 a minute but 3 a day, so the daily limit is the one that is met
// first.
class PostingRateTest : public ModerationTest {
 protected:
  void SetUp() override {
    StartServer({"--stories-per-minute", "2", "--comments-per-minute", "100", "--comments-per-day",
                 "3"});
  }
};

TEST_F(PostingRateTest, AFloodOfPostsIsRefusedWithItsCode) {
  Account a = SignUp("a@example.com");
  Account b = SignUp("b@example.com");
  ASSERT_EQ(Post(a, "-Story01", 100), 200);
  ASSERT_EQ(Post(a, "-Story02", 101), 200);
  // Two stories a minute are allowed, so this one is refused as long as all three fall within the
  // same minute.
  HttpClient::Response third = Call("PUT", "/v1/db/stories/-Story03", StoryJson(a.uid, 102),
                                    a.token);
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(ErrorCode(third), "too_many_requests");
  EXPECT_EQ(Member(Member(third.body, "error"), "message"), PostingLimits::TOO_FAST);
  EXPECT_EQ(Read(a, "stories/-Story03"), "null");
  // Takes the key of the refused story, which is still free because nothing was stored.
  EXPECT_EQ(Post(b, "-Story03", 102), 200) << "each user has a rate of their own";

  // A refused write of the rules counts for nothing.
  EXPECT_EQ(Call("PUT", "/v1/db/stories/-Story01/comments/-C0", CommentJson(b.uid, "-Wrong", 1),
                 b.token)
                .status,
            403);
  for (int i = 1; i <= 3; ++i) {
    const std::string id = "-C" + std::to_string(i);
    ASSERT_EQ(Call("PUT", "/v1/db/stories/-Story01/comments/" + id, CommentJson(b.uid, id, 200 + i),
                   b.token)
                  .status,
              200);
  }
  // The fourth comment is far below 100 a minute, so the message must name the full day and not
  // the speed.
  HttpClient::Response fourth = Call("PUT", "/v1/db/stories/-Story01/comments/-C4",
                                     CommentJson(b.uid, "-C4", 204), b.token);
  EXPECT_EQ(fourth.status, 429);
  EXPECT_EQ(Member(Member(fourth.body, "error"), "message"), PostingLimits::DAY_FULL);
}

}  // namespace
}  // namespace gh::test
