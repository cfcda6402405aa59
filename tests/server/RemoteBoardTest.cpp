// The remote client against a real server: two apps sharing one board, the outbox across
// server and app restarts, kept-synced copies while the server is down, token refresh, and
// queries that match the embedded store on the same data.
#include "board/Board.h"
#include "board/client/RemoteBoard.h"
#include "platform/board/BoardNode.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

class RemoteBoardTest : public ServerFixture {
 protected:
  // Opens one app whose state lives in a directory called name. Different names act as separate
  // devices, while reopening a name after its app has ended picks up the session, outbox and
  // copies it left behind.
  std::shared_ptr<RemoteBoard> OpenApp(const std::string& name) {
    RemoteBoard::Options options;
    options.url = server_->url();
    options.dataDir = dir_.path() + "/" + name;
    options.connectTimeoutMs = 1000;
    options.timeoutMs = 3000;
    // Caps the pause between delivery attempts, so queued writes go out soon after a restart and
    // well within the 5 s that WaitUntil allows.
    options.longestRetryWaitMs = 400;
    return RemoteBoard::Open(std::move(options));
  }
  // Replaces the server process while keeping its data directory and port. Open apps hold the URL
  // they were given, so a different port would leave them unable to reconnect.
  void RestartServer(std::vector<std::string> flags = {}) {
    // Read before the reset destroys the object. This also works after StopServer, which ends the
    // process but keeps server_.
    uint16_t port = server_->port();
    // The old process must be gone before the new one starts, because both use the same port and
    // directory. Assigning directly would build the new one first.
    server_.reset();
    server_ = std::make_unique<ServerProcess>(dir_.path() + "/server", std::move(flags), port);
    ASSERT_TRUE(server_->ok()) << server_->output();
  }
  // Also checks that the server exits with status 0. Apps stay open and find it unreachable until
  // RestartServer is called.
  void StopServer() { ASSERT_EQ(server_->Stop(), 0); }

  // Hides the fixture's own SignUp, which goes over plain HTTP, and signs up through the app so
  // that the app holds the session. ASSERT cannot be used in a function that returns a value, so a
  // failure is recorded and an empty user returned.
  static BoardUser SignUp(RemoteBoard& app, const std::string& email) {
    const TaskOutcome<BoardUser> outcome = app.CreateAccount(email, "secret-password").Wait();
    EXPECT_TRUE(outcome.Succeeded()) << outcome.message;
    return outcome.value.value_or(BoardUser{});
  }
  // Posts a story as the app does: a push key, then the record as JSON.
  static std::pair<std::string, Task<Done>> Post(RemoteBoard& app, int timestamp) {
    BoardNode story = app.Root().Child("stories").NewChild();
    return {story.Key(), story.SetJson(StoryJson(app.CurrentUser()->userId, timestamp))};
  }
  // Polls for up to about 5 s (500 times 10 ms). The condition is evaluated once more for the
  // result, so it must be cheap and free of side effects.
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }
};

TEST_F(RemoteBoardTest, TwoAppsSeeEachOthersStoriesAndComments) {
  auto first = OpenApp("first");
  auto second = OpenApp("second");
  BoardUser alice = SignUp(*first, "alice@example.com");
  BoardUser bob = SignUp(*second, "bob@example.com");
  // Not waited for here. The outbox delivers in order, so this write is settled by the time the
  // story posted after it succeeds.
  first->Root().Child("users/" + alice.userId + "/username").SetText("alice");
  auto [storyId, posted] = Post(*first, 1000);
  first->Root().Child("users/" + alice.userId + "/stories/" + storyId).SetFlag(true);
  ASSERT_TRUE(posted.Wait().Succeeded()) << posted.Wait().message;

  const TaskOutcome<BoardSnapshot> feed =
      second->Root().Child("stories").OrderByChild("timestamp").First(10).ReadOnce().Wait();
  ASSERT_TRUE(feed.Succeeded()) << feed.message;
  ASSERT_EQ(feed.value->ChildrenCount(), 1u);
  EXPECT_EQ(feed.value->Children()[0].Key(), storyId);
  EXPECT_EQ(feed.value->Children()[0].Child("authorId").Text(), alice.userId);

  // The key is made on the client before anything is sent, which lets the comment's record contain
  // its own key.
  BoardNode comment = second->Root().Child("stories/" + storyId + "/comments").NewChild();
  ASSERT_TRUE(comment.SetJson(CommentJson(bob.userId, comment.Key(), 1001)).Wait().Succeeded());
  const TaskOutcome<BoardSnapshot> comments = first->Root()
                                                   .Child("stories/" + storyId + "/comments")
                                                   .OrderByChild("timestamp")
                                                   .Last(15)
                                                   .ReadOnce()
                                                   .Wait();
  ASSERT_TRUE(comments.Succeeded());
  ASSERT_EQ(comments.value->ChildrenCount(), 1u);
  EXPECT_EQ(comments.value->Children()[0].Child("body").Text(), "Spooky.");

  // Bob may not delete Alice's story: refused, dropped from the outbox, nothing changes.
  const TaskOutcome<Done> removal = second->Root().Child("stories/" + storyId).Remove().Wait();
  // A refusal is final and is not retried: the task fails and the outbox is empty again. The read
  // through Alice's app then confirms that the server still has the story.
  EXPECT_TRUE(removal.Failed());
  EXPECT_EQ(removal.message, Board::PERMISSION_DENIED);
  EXPECT_EQ(second->PendingWrites(), 0u);
  EXPECT_TRUE(first->Root().Child("stories/" + storyId).ReadOnce().Wait().value->Exists());

  const TaskOutcome<BoardSnapshot> profile =
      first->Root().Child("users/" + alice.userId).ReadOnce().Wait();
  ASSERT_TRUE(profile.Succeeded());
  EXPECT_EQ(profile.value->Child("username").Text(), "alice");
  EXPECT_EQ(profile.value->Child("stories").ChildrenCount(), 1u);
}

// Queues two posts and a removal against a stopped server, then checks that they arrive in that
// order once it is back.
TEST_F(RemoteBoardTest, OutboxDeliversWritesMadeWhileTheServerWasDownAfterItRestarts) {
  auto app = OpenApp("app");
  BoardUser alice = SignUp(*app, "alice@example.com");
  StopServer();
  auto [firstId, first] = Post(*app, 10);
  auto [secondId, second] = Post(*app, 20);
  Task<Done> removal = app->Root().Child("stories/" + firstId).Remove();
  EXPECT_EQ(app->PendingWrites(), 3u);
  // Leaves time for some delivery attempts to fail. An unreachable server must keep the write
  // waiting, unlike a refusal, which ends it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(first.IsDone());
  RestartServer();
  ASSERT_TRUE(first.Wait().Succeeded()) << first.Wait().message;
  ASSERT_TRUE(second.Wait().Succeeded());
  ASSERT_TRUE(removal.Wait().Succeeded());  // in order: the removal came after the write
  EXPECT_EQ(app->PendingWrites(), 0u);
  const TaskOutcome<BoardSnapshot> stories = app->Root().Child("stories").ReadOnce().Wait();
  ASSERT_TRUE(stories.Succeeded());
  // Two stories were posted and the first removed, so one is left. Had the removal overtaken its
  // post, the first story would still be here.
  EXPECT_EQ(stories.value->ChildrenCount(), 1u);
  EXPECT_TRUE(stories.value->Child(secondId).Exists());
  EXPECT_EQ(stories.value->Child(secondId).Child("authorId").Text(), alice.userId);
}

TEST_F(RemoteBoardTest, OutboxDeliversAfterTheAppRestartsToo) {
  std::string storyId, userId;
  {
    auto app = OpenApp("app");
    userId = SignUp(*app, "alice@example.com").userId;
    StopServer();
    storyId = Post(*app, 10).first;
    app->Root().Child("users/" + userId + "/username").SetText("alice");
    // The story and the username, both still in the outbox. Leaving the block destroys the app, so
    // what arrives later must come from its directory.
    EXPECT_EQ(app->PendingWrites(), 2u);
  }  // the app quits with its writes undelivered
  RestartServer();
  auto app = OpenApp("app");
  ASSERT_TRUE(app->CurrentUser().has_value());  // the session was kept
  EXPECT_EQ(app->CurrentUser()->userId, userId);
  // The tasks belonged to the app that has ended, so delivery is watched through the count of
  // pending writes instead.
  ASSERT_TRUE(WaitUntil([&] { return app->PendingWrites() == 0; }));
  const TaskOutcome<BoardSnapshot> story = app->Root().Child("stories/" + storyId).ReadOnce().Wait();
  ASSERT_TRUE(story.Succeeded()) << story.message;
  EXPECT_EQ(story.value->Child("timestamp").Text(), "10");
  EXPECT_EQ(app->Root().Child("users/" + userId + "/username").ReadOnce().Wait().value->Text(),
            "alice");
}

TEST_F(RemoteBoardTest, AKeptSyncedNodeIsReadFromItsCopyWhileTheServerIsDown) {
  auto reader = OpenApp("reader");
  auto writer = OpenApp("writer");
  SignUp(*reader, "reader@example.com");
  SignUp(*writer, "writer@example.com");
  BoardNode stories = reader->Root().Child("stories");
  stories.KeepInSync(true);
  auto [writtenId, written] = Post(*writer, 50);
  ASSERT_TRUE(written.Wait().Succeeded());
  // The writer's success only proves that the server has the story; the stream may bring it to the
  // reader a little later. Stopping the server before then would leave nothing to read.
  ASSERT_TRUE(WaitUntil([&] {
    return reader->HasLocalCopy(*BoardPath::Parse("stories/" + writtenId + "/title"));
  }));  // the stream brought the other app's story

  StopServer();
  // Timestamp 40 is lower than the 50 of the story that arrived first, so the feed must put this
  // one in front. That shows the copy is sorted by timestamp and not by arrival.
  auto [ownId, own] = Post(*reader, 40);  // waits in the outbox, shows in the copy at once
  const TaskOutcome<BoardSnapshot> feed =
      stories.OrderByChild("timestamp").First(10).ReadOnce().Wait();
  ASSERT_TRUE(feed.Succeeded()) << feed.message;
  ASSERT_EQ(feed.value->ChildrenCount(), 2u);
  EXPECT_EQ(feed.value->Children()[0].Key(), ownId);
  EXPECT_EQ(feed.value->Children()[1].Key(), writtenId);
  // A node not kept synced cannot be read.
  const TaskOutcome<BoardSnapshot> other =
      reader->Root().Child("users/" + reader->CurrentUser()->userId).ReadOnce().Wait();
  EXPECT_TRUE(other.Failed());
  EXPECT_EQ(other.message, RemoteBoard::UNREACHABLE);

  RestartServer();
  // The story already shown from the copy was still waiting in the outbox, and now reaches the
  // server.
  ASSERT_TRUE(own.Wait().Succeeded());
  stories.KeepInSync(false);
}

TEST_F(RemoteBoardTest, AKeptCopyAnswersAfterTheAppRestartsWithoutTheServer) {
  auto writer = OpenApp("writer");
  SignUp(*writer, "writer@example.com");
  auto [storyId, written] = Post(*writer, 50);
  ASSERT_TRUE(written.Wait().Succeeded());
  {
    auto reader = OpenApp("reader");
    SignUp(*reader, "reader@example.com");
    reader->Root().Child("stories").KeepInSync(true);
    // The story must be in the copy before the reader ends, since the second reader has no server
    // to fetch it from.
    ASSERT_TRUE(WaitUntil([&] {
      return reader->HasLocalCopy(*BoardPath::Parse("stories/" + storyId + "/title"));
    }));
  }  // the app ends

  StopServer();
  // Same directory name as before, so this app starts with the first reader's session and stored
  // copy.
  auto reader = OpenApp("reader");
  BoardNode stories = reader->Root().Child("stories");
  // Asked for again, as an app does at each start. With the server down, the page below can only
  // come from the stored copy.
  stories.KeepInSync(true);
  const TaskOutcome<BoardSnapshot> feed =
      stories.OrderByChild("timestamp").First(10).ReadOnce().Wait();
  ASSERT_TRUE(feed.Succeeded()) << feed.message;
  ASSERT_EQ(feed.value->ChildrenCount(), 1u);
  EXPECT_EQ(feed.value->Children()[0].Key(), storyId);
  EXPECT_TRUE(reader->OutOfReach());
  stories.KeepInSync(false);
}

TEST_F(RemoteBoardTest, AnEndedAccessTokenIsRefreshedOnTheWay) {
  // Must come before the sign-up, so that the token is issued with the one-second lifetime.
  RestartServer({"--access-token-seconds", "1"});
  auto app = OpenApp("app");
  BoardUser alice = SignUp(*app, "alice@example.com");
  // 1100 ms outlasts the 1 s token. The write below therefore starts with an ended one, and has to
  // succeed without a new sign-in and with the same user.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const TaskOutcome<Done> written =
      app->Root().Child("users/" + alice.userId + "/username").SetText("alice").Wait();
  EXPECT_TRUE(written.Succeeded()) << written.message;
  EXPECT_EQ(app->CurrentUser()->userId, alice.userId);
}

TEST_F(RemoteBoardTest, SignOutEndsTheSessionOnTheServer) {
  auto app = OpenApp("app");
  SignUp(*app, "alice@example.com");
  app->SignOut();
  EXPECT_FALSE(app->CurrentUser().has_value());
  // After signing out, the read fails with a message asking for a sign-in, not with the
  // unreachable one, although the server is running.
  const TaskOutcome<BoardSnapshot> read = app->Root().Child("stories").ReadOnce().Wait();
  EXPECT_TRUE(read.Failed());
  EXPECT_EQ(read.message, "Sign in first.");
  EXPECT_EQ(app->PendingWrites(), 0u);  // the sign-out itself was delivered
}

// The same stories and comments on the server and in an embedded store give the same pages.
TEST_F(RemoteBoardTest, PagingMatchesTheEmbeddedStore) {
  auto app = OpenApp("app");
  BoardUser alice = SignUp(*app, "alice@example.com");
  Board::Options embeddedOptions;
  embeddedOptions.dataDir = dir_.path() + "/embedded";
  // Lowers the cost of password hashing for the embedded store's accounts, which this test does
  // not exercise.
  UseTestPasswordCost(embeddedOptions.accounts);
  Result<std::unique_ptr<Board>> embedded = Board::Open(embeddedOptions);
  ASSERT_TRUE(embedded.ok()) << embedded.message();
  // Both lists hold the same paths and JSON in the same order: writes go to the server through the
  // app, same to the embedded store in one batch.
  std::vector<Task<Done>> writes;
  std::vector<BoardWrite> same;
  for (int i = 0; i < 40; ++i) {
    // Keys are made once and used in both stores. Keys made separately would differ, and the pages
    // could not be compared.
    std::string key = app->MakeChildKey();
    // The 40 stories share 13 timestamps, 1000 to 1012. For example, i = 0 gives 1000, i = 1 gives
    // 1007 and i = 2 gives 1001; i = 13 is back at 1000. Each timestamp occurs at least three
    // times, so ties have to be broken by key.
    std::string json = StoryJson(alice.userId, 1000 + (i * 7) % 13);  // repeated timestamps
    writes.push_back(app->Root().Child("stories/" + key).SetJson(json));
    same.push_back(BoardWrite::SetJson(*BoardPath::Parse("stories/" + key), json));
    if (i == 3) {
      // One story gets 25 comments, more than the largest comment page of 15, so the limit really
      // cuts. Their timestamps run from 2000 to 2003 and repeat as well.
      for (int c = 0; c < 25; ++c) {
        std::string commentKey = app->MakeChildKey();
        std::string path = "stories/" + key + "/comments/" + commentKey;
        std::string comment = CommentJson(alice.userId, commentKey, 2000 + c % 4);
        writes.push_back(app->Root().Child(path).SetJson(comment));
        same.push_back(BoardWrite::SetJson(*BoardPath::Parse(path), comment));
      }
    }
  }
  // All remote writes must have landed before the first query, or the two stores would hold
  // different data.
  for (Task<Done>& write : writes) ASSERT_TRUE(write.Wait().Succeeded()) << write.Wait().message;
  for (const Status& status : (*embedded)->Write(alice.userId, same)) ASSERT_TRUE(status.ok());

  // Builds a query by timestamp. A limit of 0 means no limit, and both bounds are inclusive: the
  // range 1005 to 1005 below has to return all stories with that timestamp.
  auto query = [](size_t limit, bool last, std::optional<double> start, std::optional<double> end) {
    QueryOptions options;
    options.orderByChild = "timestamp";
    options.limit = limit;
    options.limitFrom = last ? QueryOptions::LimitFrom::Last : QueryOptions::LimitFrom::First;
    if (start) options.startAt = TreeValue::Integer(static_cast<int64_t>(*start));
    if (end) options.endAt = TreeValue::Integer(static_cast<int64_t>(*end));
    return options;
  };
  struct Case {
    std::string path;
    QueryOptions options;
  };
  std::string storyWithComments;
  // A comment's path has four keys, stories/story/comments/comment, while a story's has two. The
  // key at index 1 is therefore the story that holds the comments.
  for (const BoardWrite& write : same)
    if (write.path.depth() == 4) storyWithComments = write.path.keys()[1];
  // Key bounds: a page that starts (or ends) at a child among several with one timestamp.
  Result<TreeValue> equal = (*embedded)->Read(alice.userId, *BoardPath::Parse("stories"),
                                              query(0, false, 1005, 1005));
  ASSERT_TRUE(equal.ok());
  // Timestamp 1005 falls on i = 10, 23 and 36, so there are three. The middle one is used as the
  // bound, which leaves a neighbour with the same timestamp on each side.
  ASSERT_GE(equal->members().size(), 3u);
  QueryOptions fromKey = query(10, false, 1005, {});
  // The page must leave out the first story at 1005 and begin with the second, although both have
  // the starting timestamp.
  fromKey.startAtKey = equal->members()[1].key;
  QueryOptions toKey = query(10, true, {}, 1005);
  // The mirror case, taken from the end: the page stops at the second story at 1005 and leaves out
  // the third.
  toKey.endAtKey = equal->members()[1].key;
  // The cases cover both ends, open and closed ranges, and pages that fill up or fall short. From
  // 1012 on, for instance, there are three stories for a limit of 10, while 19 comments lie at or
  // below 2002 for a limit of 15.
  const std::vector<Case> cases = {
      {"stories", fromKey},
      {"stories", toKey},
      {"stories", query(10, false, {}, {})},
      {"stories", query(10, false, 1005, {})},
      {"stories", query(10, false, 1012, {})},
      {"stories", query(3, true, {}, 1004)},
      {"stories", query(0, false, 1003, 1003)},
      {"stories/" + storyWithComments + "/comments", query(15, true, {}, {})},
      {"stories/" + storyWithComments + "/comments", query(15, true, {}, 2002)},
      {"stories/" + storyWithComments + "/comments", query(5, false, 2001, {})},
  };
  for (const Case& c : cases) {
    BoardPath path = *BoardPath::Parse(c.path);
    Result<TreeValue> expected = (*embedded)->Read(alice.userId, path, c.options);
    ASSERT_TRUE(expected.ok());
    const TaskOutcome<BoardSnapshot> remote = app->Read(path, c.options).Wait();
    ASSERT_TRUE(remote.Succeeded()) << remote.message;
    std::vector<std::string> expectedKeys, remoteKeys;
    // The keys are compared first as plain lists, so a wrong order or a missing child is easy to
    // read in the failure. The full values are compared after that.
    for (const TreeMember& member : expected->members()) expectedKeys.push_back(member.key);
    for (const BoardSnapshot& child : remote.value->Children()) remoteKeys.push_back(child.Key());
    EXPECT_EQ(remoteKeys, expectedKeys) << c.path;
    EXPECT_EQ(remote.value->Value(), *expected) << c.path;
    // The local copy's ordering gives the same page.
    Result<TreeValue> whole = (*embedded)->Read(alice.userId, path);
    EXPECT_EQ(SyncedCache::Query(*whole, c.options), *expected) << c.path;
  }
}

}  // namespace
}  // namespace gh::test
