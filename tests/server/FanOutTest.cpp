// Streams in numbers: every stream of a node gets each change once, over both event loops and
// at paths above and below it; a new stream's first value is the node as it is now, though the
// server shares it between streams; while the store threads are held, the health check and
// reads still answer, and the stream requests of clients that left are dropped unserved.
#include <poll.h>

#include "board/SqliteConnection.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

// A stream on a raw connection: what it has received so far.
class RawStream {
 public:
  RawStream(uint16_t port, const std::string& target, const std::string& token)
      : fd_(ConnectRaw(port)) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n" +
                                "Accept: text/event-stream\r\nAuthorization: Bearer " + token +
                                "\r\n\r\n";
    if (fd_ >= 0) send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~RawStream() {
    if (fd_ >= 0) close(fd_);
  }
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;

  // Reads until the text holds needle (or 5 s pass); returns whether it does.
  bool ReadUntil(const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[65536];
    while (text_.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return false;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // The data of each event received, in order.
  std::vector<std::string> Data() const {
    std::vector<std::string> data;
    for (size_t at = text_.find("\ndata: "); at != std::string::npos;
         at = text_.find("\ndata: ", at + 1)) {
      const size_t begin = at + 7;
      data.push_back(text_.substr(begin, text_.find('\n', begin) - begin));
    }
    return data;
  }
  void Forget() { text_.clear(); }

 private:
  int fd_;
  std::string text_;
};

class FanOutTest : public ServerFixture {
 protected:
  static std::string PathOf(const std::string& data) { return Member(data, "path"); }
};

TEST_F(FanOutTest, EveryStreamGetsEachChangeOnceOverBothLoopsAtEveryPath) {
  StartServer({"--threads", "2"});
  Account alice = SignUp("alice@example.com");
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-A", StoryJson(alice.uid, 1), alice.token).status, 200);
  struct Case {
    std::string target;
    std::vector<std::string> paths;  // of the events after the first, up to the last write
  };
  const std::vector<Case> cases = {
      {"/v1/db/stories", {"-A/comments/-C1", "-B", "-A/comments/-C2", "-A/comments/-End"}},
      {"/v1/db/stories/-A", {"comments/-C1", "comments/-C2", "comments/-End"}},
      {"/v1/db/stories/-A/comments", {"-C1", "-C2", "-End"}},
  };
  // Thirty streams, connections spread over both loops, ten at each path.
  std::vector<std::unique_ptr<RawStream>> streams;
  for (int i = 0; i < 30; ++i) {
    streams.push_back(std::make_unique<RawStream>(server_->port(), cases[i % 3].target + "?stream=1",
                                                  alice.token));
    ASSERT_TRUE(streams.back()->ReadUntil("}\n\n")) << "first value of stream " << i;
  }
  auto comment = [&](const std::string& id) {
    return Call("PUT", "/v1/db/stories/-A/comments/" + id, CommentJson(alice.uid, id, 2),
                alice.token)
        .status;
  };
  ASSERT_EQ(comment("-C1"), 200);
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-B", StoryJson(alice.uid, 3), alice.token).status, 200);
  ASSERT_EQ(comment("-C2"), 200);
  ASSERT_EQ(comment("-End"), 200);
  for (size_t i = 0; i < streams.size(); ++i) {
    const Case& expected = cases[i % 3];
    ASSERT_TRUE(streams[i]->ReadUntil("-End\"")) << expected.target;
    std::vector<std::string> data = streams[i]->Data();
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(PathOf(data[0]), "") << expected.target;  // the whole value first
    std::vector<std::string> paths;
    for (size_t e = 1; e < data.size(); ++e) paths.push_back(PathOf(data[e]));
    EXPECT_EQ(paths, expected.paths) << expected.target << " (stream " << i << ")";
  }
}

TEST_F(FanOutTest, ANewStreamStartsFromTheNodeAsItIsAfterEachWrite) {
  Account alice = SignUp("alice@example.com");
  const std::string user = "/v1/db/users/" + alice.uid;
  // Streams at the user's node and below it, opened again after writes at, above and below
  // them: each first value is what a read answers right then, not one kept from before.
  struct Step {
    std::string method, target, body;
  };
  const std::vector<Step> steps = {
      {"PUT", user + "/username", "\"first\""},
      {"PUT", user, R"({"username":"second","stories":{"-S":true}})"},
      {"PUT", user + "/stories/-T", "true"},
      {"DELETE", user + "/username", ""},
      {"PUT", "/v1/db/stories/-Other", StoryJson(alice.uid, 5)},  // elsewhere: nothing changes
  };
  for (const std::string& target : {user, user + "/username"}) {
    RawStream before(server_->port(), target + "?stream=1", alice.token);
    ASSERT_TRUE(before.ReadUntil("event: set"));
  }
  for (const Step& step : steps) {
    ASSERT_EQ(Call(step.method, step.target, step.body, alice.token).status, 200) << step.target;
    for (const std::string& target : {user, user + "/username"}) {
      const std::string now = Call("GET", target, "", alice.token).body;
      for (int open = 0; open < 2; ++open) {  // the second is served the shared value
        RawStream stream(server_->port(), target + "?stream=1", alice.token);
        ASSERT_TRUE(stream.ReadUntil("}\n\n")) << target;
        std::vector<std::string> data = stream.Data();
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(Member(data[0], "value"), Member("{\"v\":" + now + "}", "v"))
            << step.method << " " << step.target << " then a stream of " << target;
      }
    }
  }
}

TEST_F(FanOutTest, WhileTheStoreThreadsAreHeldReadsAnswerAndLeftStreamsAreDropped) {
  StartServer({"--store-threads", "2", "--hash-threads", "1", "--hash-queue", "0",
               "--sqlite-busy-timeout-ms", "4000"});
  Account alice = SignUp("alice@example.com");
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-A", StoryJson(alice.uid, 1), alice.token).status, 200);
  ASSERT_EQ(Call("GET", "/v1/db/stories/-A", "", alice.token).status, 200);  // a session seen lately

  // Another connection holds the board file's write lock: the next two writes hold both store
  // threads until the lock goes.
  Result<std::unique_ptr<SqliteConnection>> holder =
      SqliteConnection::Open(dir_.path() + "/server/board.db", false, 5000);
  ASSERT_TRUE(holder.ok()) << holder.message();
  ASSERT_TRUE((*holder)->Execute("BEGIN IMMEDIATE").ok());
  std::vector<std::thread> writes;
  for (const char* id : {"-C", "-D"}) {
    writes.emplace_back([&, id] {
      HttpClient writer(HttpClient::Options{server_->url(), 3000, 10000, {}});
      (void)writer.Send("PUT", std::string("/v1/db/stories/-A/comments/") + id,
                        CommentJson(alice.uid, id, 2), alice.token);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writes have begun

  // Answered meanwhile, well before the lock goes.
  HttpClient quick(HttpClient::Options{server_->url(), 1000, 2000, {}});
  Result<HttpClient::Response> health = quick.Send("GET", "/healthz", "", "");
  ASSERT_TRUE(health.ok()) << health.message();
  EXPECT_EQ(health->status, 200);
  Result<HttpClient::Response> read =
      quick.Send("GET", "/v1/db/stories?orderBy=timestamp&limitToLast=20", "", alice.token);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->status, 200);
  EXPECT_NE(read->body.find("\"-A\""), std::string::npos) << read->body;

  // Streams asked for meanwhile, by clients that then leave, and one that stays.
  for (int i = 0; i < 5; ++i) {
    RawStream left(server_->port(), "/v1/db/stories?stream=1", alice.token);
  }
  RawStream stayed(server_->port(), "/v1/db/stories?stream=1", alice.token);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server notices they left
  ASSERT_TRUE((*holder)->Execute("ROLLBACK").ok());
  for (std::thread& write : writes) write.join();
  ASSERT_TRUE(stayed.ReadUntil("-C\""));  // its first value, then the comment
  const std::string metrics = Call("GET", "/metrics").body;
  EXPECT_NE(metrics.find("board_requests_total{route=\"db.stream\",status=\"200\"} 1\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("board_open_streams 1\n"), std::string::npos) << metrics;
}

}  // namespace
}  // namespace gh::test
