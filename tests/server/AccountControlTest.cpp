// A user's control of their own account over HTTP: changing the password ends the other
// sessions, the export holds what the board keeps of them, deleting removes the account and,
// by choice, their posts or only their name on them.
#include "board/AccountData.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

// Each test signs up fresh accounts on a live server, changes one of them through the auth routes,
// then checks the outcome with ordinary requests. The outcome is read from statuses and bodies,
// and often through a second session or another account, because the changed account's own token
// may be dead by then. SignIn opens further sessions or proves a password good or bad, and
// PostStoryAndComment lays down the content that an export or a deletion must find. Refused
// requests come before the accepted one, since the accepted one alters the password or removes the
// account they depend on.
class AccountControlTest : public ServerFixture {
 protected:
  // The body is joined without JSON escaping, so neither argument may hold a quote or a backslash.
  // The whole response is returned so that a caller can take the token or check a refusal.
  HttpClient::Response SignIn(const std::string& email, const std::string& password) {
    return Call("POST", "/v1/auth/signin",
                "{\"email\":\"" + email + "\",\"password\":\"" + password + "\"}");
  }
  // Returns void because ASSERT_EQ needs it; a failure leaves this helper but not the calling
  // test. The story goes in before the comment, so story and under may be the same key.
  void PostStoryAndComment(const Account& a, const std::string& story, const std::string& under,
                           const std::string& comment) {
    ASSERT_EQ(Call("PUT", "/v1/db/stories/" + story, StoryJson(a.uid, 100), a.token).status, 200);
    ASSERT_EQ(Call("PUT", "/v1/db/stories/" + under + "/comments/" + comment,
                   CommentJson(a.uid, comment, 101), a.token)
                  .status,
              200);
  }
};

TEST_F(AccountControlTest, ChangingThePasswordNeedsTheOldOneAndEndsTheOtherSessions) {
  Account a = SignUp("a@example.com");
  // A second session of the same account beside a.token, to tell the session that asks for the
  // change from the others.
  const std::string other = Member(SignIn("a@example.com", "secret-password").body, "token");
  struct Case {
    std::string body;
    int status;
  };
  // A wrong old password gives 401, while a new one that is too short or a missing old one gives
  // 400. All three run while secret-password is still in force.
  for (const Case& c : std::vector<Case>{
           {R"({"oldPassword":"wrong-password","newPassword":"new-password"})", 401},
           {R"({"oldPassword":"secret-password","newPassword":"short"})", 400},
           {R"({"newPassword":"new-password"})", 400},
       }) {
    EXPECT_EQ(Call("POST", "/v1/auth/password", c.body, a.token).status, c.status) << c.body;
  }
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", other).status, 200) << "refusals end nothing";
  EXPECT_EQ(Call("POST", "/v1/auth/password",
                 R"({"oldPassword":"secret-password","newPassword":"new-password"})", a.token)
                .status,
            200);
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", a.token).status, 200) << "this session goes on";
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", other).status, 401);
  EXPECT_EQ(SignIn("a@example.com", "secret-password").status, 401);
  EXPECT_EQ(SignIn("a@example.com", "new-password").status, 200);
  // With no token even an empty body gets 401, not 400: the session is judged before the fields.
  EXPECT_EQ(Call("POST", "/v1/auth/password", "{}", "").status, 401);
}

TEST_F(AccountControlTest, TheExportHoldsTheUsersOwnData) {
  Account a = SignUp("a@example.com");
  Account b = SignUp("b@example.com");
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + a.uid + "/username", "\"Ann\"", a.token).status, 200);
  // Written first because the comment and the report of the first user both point at this story of
  // another user.
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-B1", StoryJson(b.uid, 90), b.token).status, 200);
  PostStoryAndComment(a, "-A1", "-B1", "-C1");
  Json report = Json::MakeObject();
  report.Set("reason", "spam");
  report.Set("story", "-B1");
  // An empty comment marks the story itself as the reported item.
  report.Set("comment", "");
  report.Set("timestamp", 5);
  ASSERT_EQ(Call("PUT", "/v1/db/reports/-B1/" + a.uid, report.Dump(), a.token).status, 200);

  HttpClient::Response exported = Call("GET", "/v1/auth/export", "", a.token);
  ASSERT_EQ(exported.status, 200);
  Result<Json> data = Json::Parse(exported.body);
  ASSERT_TRUE(data && data->isObject()) << exported.body;
  EXPECT_EQ(data->Find("account")->Find("email")->asString(), "a@example.com");
  EXPECT_EQ(data->Find("user")->Find("username")->asString(), "Ann");
  // Stories are keyed by their own id. Comments are keyed by comment id and name their story in a
  // field, and reports are keyed by the reported item without the reporter's uid that the database
  // path has.
  EXPECT_TRUE(data->Find("stories")->Find("-A1"));
  EXPECT_FALSE(data->Find("stories")->Find("-B1")) << "only the user's own";
  EXPECT_EQ(data->Find("comments")->Find("-C1")->Find("story")->asString(), "-B1");
  EXPECT_EQ(data->Find("reports")->Find("-B1")->Find("reason")->asString(), "spam");
  EXPECT_EQ(Call("GET", "/v1/auth/export", "", "").status, 401);
}

TEST_F(AccountControlTest, DeletingTheAccountRemovesItAndThePostsOrTheNameOnThem) {
  Account keeper = SignUp("keeper@example.com");
  Account leaver = SignUp("leaver@example.com");
  Account reader = SignUp("reader@example.com");
  // The reader asks for this name later as "lee", which differs only in case.
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + leaver.uid + "/username", "\"Lee\"", leaver.token)
                .status,
            200);
  PostStoryAndComment(keeper, "-K1", "-K1", "-KC");
  // The comment sits under the keeper's story, so deleting the leaver must reach into a node that
  // belongs to someone else.
  PostStoryAndComment(leaver, "-L1", "-K1", "-LC");
  // The same token succeeds in the next request, so a wrong password costs neither the account nor
  // the session.
  ASSERT_EQ(Call("POST", "/v1/auth/delete", R"({"password":"wrong-password","keepPosts":false})",
                 leaver.token)
                .status,
            401);
  ASSERT_EQ(Call("POST", "/v1/auth/delete", R"({"password":"secret-password","keepPosts":false})",
                 leaver.token)
                .status,
            200);
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", leaver.token).status, 401);
  EXPECT_EQ(SignIn("leaver@example.com", "secret-password").status, 401);
  // A missing node answers with the body null. The reader does the looking, as the leaver's token
  // no longer works.
  EXPECT_EQ(Call("GET", "/v1/db/stories/-L1", "", reader.token).body, "null");
  EXPECT_EQ(Call("GET", "/v1/db/stories/-K1/comments", "", reader.token).body.find("-LC"),
            std::string::npos);
  // The counterpart of the check above: the keeper's comment under the same story has to survive.
  EXPECT_NE(Call("GET", "/v1/db/stories/-K1/comments", "", reader.token).body.find("-KC"),
            std::string::npos);
  // The name is free again.
  EXPECT_EQ(Call("PUT", "/v1/db/users/" + reader.uid + "/username", "\"lee\"", reader.token).status,
            200);

  HttpClient::Response deleted = Call("POST", "/v1/auth/delete",
                                      R"({"password":"secret-password","keepPosts":true})",
                                      keeper.token);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  HttpClient::Response kept = Call("GET", "/v1/db/stories/-K1", "", reader.token);
  EXPECT_EQ(Member(kept.body, "author"), AccountData::DELETED_USER);
  // The needle runs from the comment's key through age to author, so it depends on the order in
  // which the members are written out as well as on the name.
  EXPECT_NE(kept.body.find(R"("-KC":{"age":"Dec 7","author":"deleted user")"), std::string::npos)
      << "its comment too: " << kept.body;
}

}  // namespace
}  // namespace gh::test
