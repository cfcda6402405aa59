// Several processes on one PostgreSQL database: a writer killed with SIGKILL in the middle of a
// burst loses no acknowledged write and leaves the store consistent, while a listener in
// another process hears every committed change, in order, without a gap; and two real server
// processes, where a write through one reaches a stream on the other. A server process holds the
// connections the deploy guide counts for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <pqxx/pqxx>

#include "board/AccessRules.h"
#include "board/server/StorageEngines.h"
#include "board/TreeStore.h"
#include "board/client/EventStreamClient.h"
#include "tests/board/BoardTestSupport.h"
#include "tests/postgres/TestPostgres.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

std::string Member(const std::string& json, const std::string& name) {
  Result<Json> parsed = Json::Parse(json);
  const Json* member = parsed && parsed->isObject() ? parsed->Find(name) : nullptr;
  if (!member) return {};
  return member->isString() ? member->asString() : member->Dump();
}

BoardPath StoryPath(int i) {
  char key[16];
  snprintf(key, sizeof key, "k%07d", i);
  return *BoardPath::Parse(std::string("stories/") + key);
}

TEST(ProcessesOnOneDatabaseTest, KilledWriterLosesNoAcknowledgedWriteAndListenersMissNothing) {
  StoreLocation where;
  where.postgresUrl = TestPostgres::Get().FreshDatabase();
  TreeStore::Options options;
  options.indexes = AccessRules::Default().indexes();
  ASSERT_TRUE(StorageEngines::OpenTreeStore(where, options).ok());  // the schema, before two processes race for it

  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(acks[0]);
    auto store = StorageEngines::OpenTreeStore(where, options);
    if (!store) _exit(2);
    for (int i = 0;; ++i) {
      std::string json = R"({"title":"story )" + std::to_string(i) + R"(","timestamp":)" +
                         std::to_string(1000000 - i) + "}";
      if (!(*store)->Apply(BoardWrite::SetJson(StoryPath(i), json)).ok()) _exit(3);
      if (write(acks[1], &i, sizeof i) != sizeof i) _exit(4);  // acknowledged
    }
  }
  close(acks[1]);

  // The listener process: this one, from the start of the log.
  std::mutex mutex;
  std::condition_variable heardMore;
  std::vector<int64_t> positions;
  TreeStore::Options listening = options;
  listening.deliverAfter = 0;
  auto listener = StorageEngines::OpenTreeStore(where, listening);
  ASSERT_TRUE(listener.ok()) << listener.message();
  (*listener)->Subscribe(BoardPath(), [&](const TreeChange& change) {
    std::lock_guard lock(mutex);
    positions.push_back(change.position);
    heardMore.notify_all();
  });

  int last = -1, value;
  while (last < 200 && read(acks[0], &value, sizeof value) == sizeof value) last = value;
  kill(child, SIGKILL);
  while (read(acks[0], &value, sizeof value) == sizeof value) last = value;  // acks in flight
  close(acks[0]);
  int status;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);
  ASSERT_GE(last, 200);

  auto reader = StorageEngines::OpenTreeStore(where, options);
  ASSERT_TRUE(reader.ok()) << reader.message();
  Result<TreeValue> all = (*reader)->Read(*BoardPath::Parse("stories"));
  ASSERT_TRUE(all.ok()) << all.message();
  ASSERT_GE(all->members().size(), static_cast<size_t>(last + 1));
  for (int i = 0; i <= last; ++i) {
    const TreeValue* story = all->Find(StoryPath(i).LastKey());
    ASSERT_NE(story, nullptr) << i;
    ASSERT_NE(story->Find("timestamp"), nullptr) << i;  // whole, not half written
  }
  QueryOptions byTimestamp;
  byTimestamp.orderByChild = "timestamp";
  Result<TreeValue> ordered = (*reader)->Read(*BoardPath::Parse("stories"), byTimestamp);
  ASSERT_TRUE(ordered.ok());
  ASSERT_EQ(ordered->members().size(), all->members().size());  // the index agrees

  // Every committed change reached the other process, once each, in order.
  const int64_t committed = *(*reader)->LastPosition();
  EXPECT_EQ(committed, static_cast<int64_t>(all->members().size()));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(heardMore.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return positions.size() >= size_t(committed); }));
  for (size_t i = 0; i < positions.size(); ++i) ASSERT_EQ(positions[i], int64_t(i + 1));
}

class TwoServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string url = TestPostgres::Get().FreshDatabase();
    ASSERT_FALSE(url.empty());
    for (auto* server : {&first_, &second_}) {
      const std::string data = dir_.path() + (server == &first_ ? "/first" : "/second");
      *server = std::make_unique<ServerProcess>(data, std::vector<std::string>{"--postgres", url});
      ASSERT_TRUE((*server)->ok()) << (*server)->output();
    }
  }

  static HttpClient::Response Call(const ServerProcess& server, const std::string& method,
                                   const std::string& target, const std::string& body = {},
                                   const std::string& token = {}) {
    HttpClient http(HttpClient::Options{server.url(), 3000, 10000, {}});
    Result<HttpClient::Response> response = http.Send(method, target, body, token);
    EXPECT_TRUE(response.ok()) << (response ? "" : response.message());
    return response ? *response : HttpClient::Response{};
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> first_, second_;
};

TEST_F(TwoServersTest, AWriteThroughOneReachesAStreamOnTheOther) {
  HttpClient::Response signedUp = Call(*first_, "POST", "/v1/auth/signup",
                                       R"({"email":"ann@example.com","password":"password1"})");
  ASSERT_EQ(signedUp.status, 200) << signedUp.body;
  const std::string uid = Member(signedUp.body, "uid");
  const std::string token = Member(signedUp.body, "token");
  const std::string node = "/v1/db/users/" + uid + "/username";

  // The session made by the first server is good on the second.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<StreamEvent> events;
  EventStreamClient::Callbacks callbacks;
  callbacks.token = [token] { return token; };
  callbacks.onEvent = [&](const StreamEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    arrived.notify_all();
  };
  EventStreamClient stream(HttpClient::Options{second_->url(), 3000, 10000, {}}, node + "?stream=1",
                           30, std::move(callbacks));
  auto waitFor = [&](size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    return events;
  };
  ASSERT_EQ(waitFor(1).size(), 1u);  // the current value

  ASSERT_EQ(Call(*first_, "PUT", node, R"("Ann")", token).status, 200);
  std::vector<StreamEvent> heard = waitFor(2);
  ASSERT_EQ(heard.size(), 2u) << second_->output();
  EXPECT_EQ(heard[1].type, "set");
  EXPECT_EQ(Member(heard[1].data, "value"), "Ann");

  // And back: written on the second, read on the first.
  ASSERT_EQ(Call(*second_, "PUT", node, R"("Bo")", token).status, 200);
  EXPECT_EQ(Call(*first_, "GET", node, {}, token).body, R"("Bo")");
}

TEST_F(TwoServersTest, SigningOutThroughOneEndsTheStreamsOnTheOther) {
  HttpClient::Response signedUp = Call(*first_, "POST", "/v1/auth/signup",
                                       R"({"email":"ann@example.com","password":"password1"})");
  ASSERT_EQ(signedUp.status, 200) << signedUp.body;
  const std::string token = Member(signedUp.body, "token");
  const std::string refreshToken = Member(signedUp.body, "refreshToken");
  const std::string node = "/v1/db/users/" + Member(signedUp.body, "uid");
  int stream = OpenRawStream(second_->port(), node, token);
  ASSERT_GE(stream, 0);
  ASSERT_EQ(Call(*first_, "POST", "/v1/auth/signout",
                 "{\"refreshToken\":\"" + refreshToken + "\"}")
                .status,
            200);
  EXPECT_TRUE(ClosedWithin(stream, std::chrono::seconds(5)));
  close(stream);
}

// One for the tree's writes and reads, one for its change delivery, one for accounts, and one
// per pooled reader (which has no delivery of its own).
TEST(ServerConnectionsTest, AServerProcessHoldsThreeConnectionsAndOnePerReader) {
  struct Case {
    std::vector<std::string> flags;
    int connections;
  };
  const Case cases[] = {{{}, 3 + 8}, {{"--read-connections", "2"}, 3 + 2}};
  TempDir dir;
  for (const Case& c : cases) {
    const std::string url = TestPostgres::Get().FreshDatabase();
    ASSERT_FALSE(url.empty());
    std::vector<std::string> flags{"--postgres", url};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    ServerProcess server(dir.path() + "/data" + std::to_string(c.connections), flags);
    ASSERT_TRUE(server.ok()) << server.output();
    pqxx::connection probe(url);
    pqxx::nontransaction query(probe);
    const int held = query
                         .exec("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND pid <> pg_backend_pid()")[0][0]
                         .as<int>();
    EXPECT_EQ(held, c.connections) << "with" << (c.flags.empty() ? " no flags" : " " + c.flags[1]);
  }
}

}  // namespace
}  // namespace gh::test
