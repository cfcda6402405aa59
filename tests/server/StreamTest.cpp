// Event streams of ghosthunt-server: the current value first, then the changes another client
// makes, relative to the stream's node; resuming with Last-Event-ID; refusals; shutdown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "board/client/EventStreamClient.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

// Collects a stream's events through the real client's stream reader.
class Collector {
 public:
  Collector(const std::string& url, const std::string& target, const std::string& token) {
    EventStreamClient::Callbacks callbacks;
    callbacks.token = [token] { return token; };
    callbacks.onEvent = [this](const StreamEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      arrived_.notify_all();
    };
    stream_ = std::make_unique<EventStreamClient>(HttpClient::Options{url, 3000, 10000, {}},
                                                  target, 30, std::move(callbacks));
  }
  // The first count events, waiting at most five seconds for them.
  std::vector<StreamEvent> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<StreamEvent> events_;
  std::unique_ptr<EventStreamClient> stream_;
};

class StreamTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    alice_ = SignUp("alice@example.com");
    bob_ = SignUp("bob@example.com");
  }
  Account alice_, bob_;
};

TEST_F(StreamTest, SeesTheCurrentValueThenAnotherClientsChanges) {
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-A", StoryJson(alice_.uid, 1), alice_.token).status, 200);
  Collector stream(server_->url(), "/v1/db/stories?stream=1", alice_.token);
  std::vector<StreamEvent> first = stream.WaitFor(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].type, "set");
  EXPECT_EQ(Member(first[0].data, "path"), "");
  EXPECT_NE(Member(first[0].data, "value").find("\"-A\""), std::string::npos);

  ASSERT_EQ(Call("PUT", "/v1/db/stories/-B", StoryJson(bob_.uid, 2), bob_.token).status, 200);
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-B/comments/-C", CommentJson(alice_.uid, "-C", 3),
                 alice_.token).status,
            200);
  ASSERT_EQ(Call("DELETE", "/v1/db/stories/-A", "", alice_.token).status, 200);
  std::vector<StreamEvent> events = stream.WaitFor(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].type, "set");
  EXPECT_EQ(Member(events[1].data, "path"), "-B");
  EXPECT_EQ(Member(Member(events[1].data, "value"), "authorId"), bob_.uid);
  EXPECT_EQ(Member(events[2].data, "path"), "-B/comments/-C");
  EXPECT_EQ(events[3].type, "remove");
  EXPECT_EQ(Member(events[3].data, "path"), "-A");
  EXPECT_NE(events[1].id, events[2].id);
}

TEST_F(StreamTest, AStreamBelowAChangeGetsItsPart) {
  const std::string user = "/v1/db/users/" + alice_.uid;
  Collector stream(server_->url(), user + "/username?stream=1", alice_.token);
  ASSERT_EQ(stream.WaitFor(1).size(), 1u);
  ASSERT_EQ(Call("PUT", user, R"({"username":"alice","stories":{"-S":true}})", alice_.token).status,
            200);
  std::vector<StreamEvent> events = stream.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].data, R"({"path":"","value":"alice"})");
}

// A stream outlives every timeout of the server's connections (here a write must finish within
// 0.2 s + 0.3 s): it stays open with keep-alive comments until the client leaves, and still
// carries the changes made long after it opened.
TEST_F(StreamTest, StaysOpenPastTheConnectionTimeoutsWithKeepAlives) {
  StartServer({"--keep-alive-ms", "200", "--request-timeout-ms", "300"});
  Account carol = SignUp("carol@example.com");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server_->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval limit{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request = "GET /v1/db/stories?stream=1 HTTP/1.1\r\nHost: x\r\n"
                              "Authorization: Bearer " + carol.token + "\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string text;
  bool ended = false;
  auto readFor = [&](std::chrono::milliseconds span) {
    auto until = std::chrono::steady_clock::now() + span;
    char buffer[4096];
    while (!ended && std::chrono::steady_clock::now() < until) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) ended = true;
      if (n > 0) text.append(buffer, n);
    }
  };
  readFor(std::chrono::milliseconds(3000));
  EXPECT_FALSE(ended) << text;
  size_t keepAlives = 0;
  for (size_t at = text.find(": keep-alive"); at != std::string::npos;
       at = text.find(": keep-alive", at + 1))
    ++keepAlives;
  EXPECT_GE(keepAlives, 5u) << text;
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-late", StoryJson(carol.uid, 9), carol.token).status, 200);
  readFor(std::chrono::milliseconds(1000));
  EXPECT_FALSE(ended);
  EXPECT_NE(text.find("\"path\":\"-late\""), std::string::npos) << text;
  close(fd);
}

TEST_F(StreamTest, ResumesAfterTheLastEventIdWithOnlyTheMissedChanges) {
  std::string lastId;
  {
    Collector stream(server_->url(), "/v1/db/stories?stream=1", alice_.token);
    ASSERT_EQ(stream.WaitFor(1).size(), 1u);  // open before the write
    ASSERT_EQ(Call("PUT", "/v1/db/stories/-A", StoryJson(alice_.uid, 1), alice_.token).status, 200);
    std::vector<StreamEvent> events = stream.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    lastId = events[1].id;
  }
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-B", StoryJson(bob_.uid, 2), bob_.token).status, 200);
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + bob_.uid + "/username", "\"bob\"", bob_.token).status,
            200);
  std::string resumed = ReadRawStream(server_->port(), "/v1/db/stories", alice_.token, lastId);
  EXPECT_NE(resumed.find("200 OK"), std::string::npos) << resumed;
  EXPECT_NE(resumed.find("\"path\":\"-B\""), std::string::npos) << resumed;
  EXPECT_EQ(resumed.find("\"-A\""), std::string::npos) << resumed;    // not sent again
  EXPECT_EQ(resumed.find("username"), std::string::npos) << resumed;  // not under the stream

  // A made-up id starts over with the whole value.
  std::string fresh = ReadRawStream(server_->port(), "/v1/db/stories", alice_.token, "junk.7");
  EXPECT_NE(fresh.find("\"path\":\"\""), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("-A"), std::string::npos);
}

// Ids are positions in the database's change log: a client that saw the latest change resumes
// on a restarted server (or another process on the same database) with only what follows.
TEST_F(StreamTest, ResumesAcrossARestartOfTheServer) {
  std::string lastId;
  {
    Collector stream(server_->url(), "/v1/db/stories?stream=1", alice_.token);
    ASSERT_EQ(stream.WaitFor(1).size(), 1u);
    ASSERT_EQ(Call("PUT", "/v1/db/stories/-A", StoryJson(alice_.uid, 1), alice_.token).status, 200);
    std::vector<StreamEvent> events = stream.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    lastId = events[1].id;
  }
  server_.reset();
  StartServer();
  ASSERT_EQ(Call("PUT", "/v1/db/stories/-B", StoryJson(bob_.uid, 2), bob_.token).status, 200);
  std::string resumed = ReadRawStream(server_->port(), "/v1/db/stories", alice_.token, lastId);
  EXPECT_NE(resumed.find("\"path\":\"-B\""), std::string::npos) << resumed;
  EXPECT_EQ(resumed.find("\"-A\""), std::string::npos) << resumed;  // not the whole value again
  // The post's own position of the log: its two posting counts (per second and per minute) come
  // just before it.
  EXPECT_NE(resumed.find("id: " + std::to_string(std::stoll(lastId) + 3) + "\n"),
            std::string::npos)
      << resumed;
}

TEST_F(StreamTest, RefusedStreamsGetAnErrorAnswer) {
  struct Case {
    const char* what;
    std::string target, token;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"another user's node", "/v1/db/users/" + alice_.uid + "?stream=1", bob_.token, "403"},
      {"signed out", "/v1/db/stories?stream=1", "", "401"},
      {"with a query", "/v1/db/stories?stream=1&orderBy=timestamp", alice_.token, "400"},
  };
  for (const Case& c : cases) {
    std::string answer = ReadRawStream(server_->port(), c.target, c.token, "");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << c.what << ": " << answer;
  }
}

TEST_F(StreamTest, SigningOutEndsTheAccessTokenAndItsStreamsAtOnce) {
  for (const bool withRefreshToken : {true, false}) {
    Account carol = SignUp(withRefreshToken ? "carol@example.com" : "dave@example.com");
    const std::string node = "/v1/db/users/" + carol.uid;
    ASSERT_EQ(Call("GET", node, "", carol.token).status, 200);  // remembered by the server
    int stream = OpenRawStream(server_->port(), node, carol.token);
    ASSERT_GE(stream, 0);
    const std::string body = "{\"refreshToken\":\"" + carol.refreshToken + "\"}";
    ASSERT_EQ((withRefreshToken ? Call("POST", "/v1/auth/signout", body)
                                : Call("POST", "/v1/auth/signout", "", carol.token))
                  .status,
              200);
    EXPECT_EQ(Call("GET", node, "", carol.token).status, 401) << withRefreshToken;
    // Well before the next keep-alive (30 s), which used to be the first look at the session.
    EXPECT_TRUE(ClosedWithin(stream, std::chrono::seconds(5))) << withRefreshToken;
    close(stream);
  }
  // A stream of a live session stays.
  int stream = OpenRawStream(server_->port(), "/v1/db/users/" + alice_.uid, alice_.token);
  ASSERT_GE(stream, 0);
  EXPECT_FALSE(ClosedWithin(stream, std::chrono::milliseconds(1500)));
  close(stream);
}

TEST_F(StreamTest, KeepAlivesFlowAndShutdownEndsOpenStreams) {
  StartServer({"--keep-alive-ms", "100"});
  Account carol = SignUp("carol@example.com");
  Collector stream(server_->url(), "/v1/db/stories?stream=1", carol.token);
  ASSERT_EQ(stream.WaitFor(1).size(), 1u);
  std::string text = ReadRawStream(server_->port(), "/v1/db/stories", carol.token, "");
  EXPECT_NE(text.find(": keep-alive"), std::string::npos) << text;
  HttpClient::Response metrics = Call("GET", "/metrics");
  EXPECT_EQ(metrics.body.find("board_open_streams 0"), std::string::npos) << metrics.body;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

}  // namespace
}  // namespace gh::test
