// The app's remote client writing through a real server while the storage fails under it: the
// SQLite file locked by another connection, a PostgreSQL server stopped fast or crashed and
// started again. Every write the app issued is delivered in the end, none is reported failed,
// and everything is read back from the server. Failure answers name no file or database.
#include <thread>

#include "board/JsonCodec.h"
#include "board/SqliteConnection.h"
#include "board/client/RemoteBoard.h"
#include "platform/board/BoardNode.h"
#include "tests/postgres/TestPostgres.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

class BoardFaultTest : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> flags) {
    server_ = std::make_unique<ServerProcess>(dir_.path() + "/server", std::move(flags));
    ASSERT_TRUE(server_->ok()) << server_->output();
    http_ = std::make_unique<HttpClient>(HttpClient::Options{server_->url(), 1000, 15000, {}});
    // A reader of its own, to read back what the server holds.
    Result<HttpClient::Response> reader = http_->Send(
        "POST", "/v1/auth/signup", "{\"email\":\"reader@example.com\",\"password\":\"secret-password\"}");
    ASSERT_TRUE(reader.ok() && reader->status == 200) << (reader ? reader->body : reader.message());
    readerToken_ = Json::Parse(reader->body)->Find("token")->asString();
  }
  Result<HttpClient::Response> ReadBack(const std::string& path) {
    return http_->Send("GET", "/v1/db/" + path, "", readerToken_);
  }
  std::shared_ptr<RemoteBoard> OpenApp() {
    RemoteBoard::Options options;
    options.url = server_->url();
    options.dataDir = dir_.path() + "/app";
    options.connectTimeoutMs = 1000;
    options.timeoutMs = 15000;
    options.longestRetryWaitMs = 400;
    return RemoteBoard::Open(std::move(options));
  }
  static BoardUser SignUp(RemoteBoard& app) {
    const TaskOutcome<BoardUser> outcome =
        app.CreateAccount("writer@example.com", "secret-password").Wait();
    EXPECT_TRUE(outcome.Succeeded()) << outcome.message;
    return outcome.value.value_or(BoardUser{});
  }

  struct Posted {
    std::string key;
    std::string json;
    Task<Done> task;
  };
  // A story and the user's mark of it, as the app posts them.
  static Posted Post(RemoteBoard& app, int number) {
    const std::string uid = app.CurrentUser()->userId;
    BoardNode story = app.Root().Child("stories").NewChild();
    std::string json = StoryJson(uid, 1000 + number, "Story " + std::to_string(number));
    Task<Done> task = story.SetJson(json);
    app.Root().Child("users/" + uid + "/stories/" + story.Key()).SetFlag(true);
    return Posted{story.Key(), json, task};
  }

  // Waits (bounded) until the outbox is empty, then checks that every task succeeded and that
  // the server holds every story, as written, and the user's mark of each.
  void ExpectAllDelivered(RemoteBoard& app, const std::vector<Posted>& posted) {
    for (int i = 0; i < 1200 && app.PendingWrites() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(app.PendingWrites(), 0u) << server_->output();
    for (const Posted& story : posted) {
      const TaskOutcome<Done>& outcome = story.task.Wait();
      EXPECT_TRUE(outcome.Succeeded()) << story.key << ": " << outcome.message;
    }
    Result<HttpClient::Response> all = ReadBack("stories");
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->status, 200) << all->body << server_->output();
    Result<Json> stories = Json::Parse(all->body);
    ASSERT_TRUE(stories && stories->isObject()) << all->body;
    EXPECT_EQ(stories->members().size(), posted.size());
    for (const Posted& story : posted) {
      const Json* stored = stories->Find(story.key);
      ASSERT_NE(stored, nullptr) << "lost: " << story.key;
      EXPECT_TRUE(*JsonCodec::Parse(stored->Dump(), 64) == *JsonCodec::Parse(story.json, 64))
          << stored->Dump();
    }
    // The user's marks, read from the server by their owner.
    const std::string uid = app.CurrentUser()->userId;
    const TaskOutcome<BoardSnapshot> marks =
        app.Root().Child("users/" + uid + "/stories").ReadOnce().Wait();
    ASSERT_TRUE(marks.Succeeded()) << marks.message;
    EXPECT_EQ(marks.value->ChildrenCount(), posted.size());
  }

  // An error answer holds a code and a fixed message: no path, no database address.
  void ExpectPlainFailure(const HttpClient::Response& response, const std::string& secret) {
    EXPECT_EQ(response.status, 503) << response.body;
    Result<Json> body = Json::Parse(response.body);
    const Json* error = body && body->isObject() ? body->Find("error") : nullptr;
    const Json* code = error && error->isObject() ? error->Find("code") : nullptr;
    EXPECT_TRUE(code && code->isString() && code->asString() == "unavailable") << response.body;
    EXPECT_GE(response.retryAfterSeconds, 1);
    EXPECT_EQ(response.body.find(secret), std::string::npos) << response.body;
    EXPECT_EQ(response.body.find("/"), std::string::npos) << response.body;
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<HttpClient> http_;
  std::string readerToken_;
};

TEST_F(BoardFaultTest, WritesWhileTheSqliteFileIsLockedAreDeliveredAfterIt) {
  StartServer({"--sqlite-busy-timeout-ms", "100"});
  auto app = OpenApp();
  SignUp(*app);
  std::vector<Posted> posted;
  posted.push_back(Post(*app, 0));
  ASSERT_TRUE(posted[0].task.Wait().Succeeded());

  // Another connection holds the write lock on the board's file (taking it waits for a write
  // of the server's still under way).
  Result<std::unique_ptr<SqliteConnection>> holder =
      SqliteConnection::Open(dir_.path() + "/server/board.db", false);
  ASSERT_TRUE(holder.ok()) << holder.message();
  ASSERT_TRUE((*holder)->Execute("BEGIN IMMEDIATE").ok());

  Result<HttpClient::Response> refused = http_->Send("PUT", "/v1/db/probe", "true");
  ASSERT_TRUE(refused.ok());
  ExpectPlainFailure(*refused, dir_.path());

  for (int i = 1; i <= 20; ++i) posted.push_back(Post(*app, i));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_GT(app->PendingWrites(), 0u);
  for (const Posted& story : posted) EXPECT_FALSE(story.task.IsDone() && story.task.Wait().Failed());

  ASSERT_TRUE((*holder)->Execute("ROLLBACK").ok());
  ExpectAllDelivered(*app, posted);
}

class PostgresRestartTest : public BoardFaultTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(PostgresRestartTest, WritesAcrossARestartAreAllKept) {
  std::unique_ptr<TestPostgres> postgres = TestPostgres::StartOwn();
  ASSERT_TRUE(postgres->error().empty()) << postgres->error();
  StartServer({"--postgres", postgres->baseUrl(), "--read-connections", "2"});
  auto app = OpenApp();
  SignUp(*app);

  // Stories go out one every 20 ms while the database stops and starts again. (The database is
  // started on this thread: it ends with the thread that started it.)
  std::vector<Posted> posted;
  std::thread writer([&] {
    for (int i = 0; i < 80; ++i) {
      posted.push_back(Post(*app, i));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool stopped = postgres->Stop(GetParam());
  if (stopped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Result<HttpClient::Response> down = ReadBack("stories");
    ASSERT_TRUE(down.ok());
    ExpectPlainFailure(*down, postgres->baseUrl());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const bool restarted = stopped && postgres->StartAgain();
  writer.join();
  ASSERT_TRUE(restarted) << postgres->error();
  ExpectAllDelivered(*app, posted);

  // The server's pooled connections were opened again: a request right away succeeds.
  Result<HttpClient::Response> read = ReadBack("stories?orderBy=timestamp&limitToFirst=1");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->status, 200) << read->body;
}

INSTANTIATE_TEST_SUITE_P(StopModes, PostgresRestartTest, ::testing::Values("fast", "immediate"));

}  // namespace
}  // namespace gh::test
