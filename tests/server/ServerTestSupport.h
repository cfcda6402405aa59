// Helpers of the server tests: a temporary folder, a started server with its own data, plain
// HTTP calls through the real client's HttpClient, and the board's records as JSON.
#pragma once

#include <gtest/gtest.h>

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

// A server on its own temporary data folder, with a client to call it.
class ServerFixture : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> flags = {}) {
    server_ = std::make_unique<ServerProcess>(dir_.path() + "/server", std::move(flags));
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
