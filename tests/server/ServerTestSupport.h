// Helpers of the server tests: a temporary folder, a started server with its own data, plain
// HTTP calls through the real client's HttpClient, and the board's records as JSON.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "board/client/HttpClient.h"
#include "platform/core/Json.h"
#include "tests/board/BoardTestSupport.h"
#include "tests/server/ServerProcess.h"

namespace gh::test {

struct Account {
  std::string uid;
  std::string token;
  std::string refreshToken;
};

inline std::string StoryJson(const std::string& authorId, int timestamp,
                             const std::string& title = "A story") {
  Json story = Json::MakeObject();
  story.Set("title", title);
  story.Set("postDate", "12/7/2026 9:00:00 PM");
  story.Set("authorId", authorId);
  story.Set("author", "someone");
  story.Set("content", "It was a dark night.");
  story.Set("votes", 0);
  story.Set("timestamp", timestamp);
  story.Set("appVersion", 110621);
  return story.Dump();
}

inline std::string CommentJson(const std::string& authorId, const std::string& commentId,
                               int timestamp) {
  Json comment = Json::MakeObject();
  comment.Set("author", "someone");
  comment.Set("age", "Dec 7");
  comment.Set("body", "Spooky.");
  comment.Set("authorId", authorId);
  comment.Set("commentId", commentId);
  comment.Set("timestamp", timestamp);
  return comment.Dump();
}

// A raw connection to the server on loopback, for clients that misbehave on purpose; -1 when it
// cannot connect. Reads wait at most 5 s.
inline int ConnectRaw(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Reads until the peer closes (or 5 s pass); returns what came.
inline std::string ReadUntilClosed(int fd) {
  std::string text;
  char buffer[4096];
  for (int i = 0; i < 1000; ++i) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  return text;
}

// Whether the peer closes the connection within limit (what it sends meanwhile is read and
// dropped).
inline bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (poll(&ready, 1, static_cast<int>(std::max<int64_t>(1, left.count()))) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
  }
  return false;
}

// Opens an event stream of target on a raw connection and reads its first answer; -1 when the
// server did not answer 200.
inline int OpenRawStream(uint16_t port, const std::string& target, const std::string& token) {
  int fd = ConnectRaw(port);
  if (fd < 0) return -1;
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n" +
                              "Accept: text/event-stream\r\nAuthorization: Bearer " + token +
                              "\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0 || std::string(buffer, n).rfind("HTTP/1.1 200", 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads a raw stream with the given Last-Event-ID for about half a second.
inline std::string ReadRawStream(uint16_t port, const std::string& target,
                                 const std::string& token, const std::string& lastEventId) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  timeval limit{0, 500000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n" +
                        "Authorization: Bearer " + token + "\r\nLast-Event-ID: " + lastEventId +
                        "\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < deadline; ++i) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  close(fd);
  return text;
}

// A server on its own temporary data folder, with a client to call it.
class ServerFixture : public ::testing::Test {
 protected:
  // Starts (or restarts) the server on the data in folder, below the test's temporary folder.
  void StartServer(std::vector<std::string> flags = {}, const std::string& folder = "server") {
    server_.reset();
    server_ = std::make_unique<ServerProcess>(dir_.path() + "/" + folder, std::move(flags));
    ASSERT_TRUE(server_->ok()) << server_->output();
    http_ = std::make_unique<HttpClient>(HttpClient::Options{server_->url(), 3000, 10000, {}});
  }
  void SetUp() override { StartServer(); }

  HttpClient::Response Call(const std::string& method, const std::string& target,
                            const std::string& body = {}, const std::string& token = {}) {
    Result<HttpClient::Response> response = http_->Send(method, target, body, token);
    EXPECT_TRUE(response.ok()) << (response ? "" : response.message());
    return response ? *response : HttpClient::Response{};
  }

  static std::string Member(const std::string& json, const std::string& name) {
    Result<Json> parsed = Json::Parse(json);
    if (!parsed || !parsed->isObject()) return {};
    const Json* member = parsed->Find(name);
    if (!member) return {};
    return member->isString() ? member->asString() : member->Dump();
  }
  static std::string ErrorCode(const HttpClient::Response& response) {
    return Member(Member(response.body, "error"), "code");
  }

  Account SignUp(const std::string& email, const std::string& password = "secret-password") {
    HttpClient::Response response = Call(
        "POST", "/v1/auth/signup",
        "{\"email\":\"" + email + "\",\"password\":\"" + password + "\"}");
    EXPECT_EQ(response.status, 200) << response.body;
    return Account{Member(response.body, "uid"), Member(response.body, "token"),
                   Member(response.body, "refreshToken")};
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace gh::test
