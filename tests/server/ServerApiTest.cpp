// ghosthunt-server over loopback: accounts, the access rules over HTTP, queries, malformed
// input, slow clients, limits, TLS and shutdown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>

#include "board/Board.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

// Runs a real server process on loopback and checks its status codes, bodies, printed output and
// exit status. The fixture starts a server on a new temporary folder before each test, so tests
// share no accounts or stories. A test that needs other flags calls StartServer again, which
// replaces server and client but keeps the same data folder. Well-formed requests go through Call;
// clients that must break or stall HTTP use raw sockets. The ServerStartTest cases build their own
// ServerProcess, because they need a refused start or TLS.
class ServerApiTest : public ServerFixture {};

TEST_F(ServerApiTest, SignUpSignInMeRefreshSignOut) {
  Account alice = SignUp("alice@example.com");
  ASSERT_FALSE(alice.uid.empty());
  // The uid is stored as authorId in stories and appears in paths, so it must not carry the name
  // from the address.
  EXPECT_EQ(alice.uid.find("alice"), std::string::npos);

  HttpClient::Response me = Call("GET", "/v1/auth/me", "", alice.token);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(Member(me.body, "uid"), alice.uid);
  EXPECT_EQ(Member(me.body, "email"), "alice@example.com");
  // The bound has 13 digits, so a time sent in seconds instead of milliseconds fails here.
  EXPECT_GT(std::stoll(Member(me.body, "createdAtMs")), 1700000000000LL);

  HttpClient::Response signIn = Call("POST", "/v1/auth/signin",
                                     R"({"email":"alice@example.com","password":"secret-password"})");
  ASSERT_EQ(signIn.status, 200);
  EXPECT_EQ(Member(signIn.body, "uid"), alice.uid);
  // Member dumps a value that is not a string, so this holds whether expiresIn is sent as a number
  // or as text.
  EXPECT_EQ(Member(signIn.body, "expiresIn"), "3600");

  // Refresh rotates: the new pair works, the old refresh token does not.
  HttpClient::Response refreshed =
      Call("POST", "/v1/auth/refresh", "{\"refreshToken\":\"" + alice.refreshToken + "\"}");
  ASSERT_EQ(refreshed.status, 200);
  const std::string newToken = Member(refreshed.body, "token");
  const std::string newRefresh = Member(refreshed.body, "refreshToken");
  EXPECT_NE(newRefresh, alice.refreshToken);
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", newToken).status, 200);
  // Refreshing ends the old access token at once, long before its 3600 seconds are over.
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", alice.token).status, 401);
  // The old refresh token again: the whole line of sessions ends, the other sign-in does not.
  EXPECT_EQ(
      Call("POST", "/v1/auth/refresh", "{\"refreshToken\":\"" + alice.refreshToken + "\"}").status,
      401);
  // newToken worked a moment ago; presenting the spent refresh token is what ended it, together
  // with newRefresh.
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", newToken).status, 401);
  EXPECT_EQ(Call("POST", "/v1/auth/refresh", "{\"refreshToken\":\"" + newRefresh + "\"}").status,
            401);

  // This token comes from the separate sign-in above, so its 200 shows that sessions end by line
  // and not for the whole account.
  const std::string other = Member(signIn.body, "token");
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", other).status, 200);
  EXPECT_EQ(Call("POST", "/v1/auth/signout", "", other).status, 200);
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", other).status, 401);
  EXPECT_EQ(Call("GET", "/v1/db/stories", "", other).status, 401);
  // Sign-out has to end the refresh token too, or the client could trade it for a working access
  // token.
  EXPECT_EQ(Call("POST", "/v1/auth/refresh",
                 "{\"refreshToken\":\"" + Member(signIn.body, "refreshToken") + "\"}")
                .status,
            401);
}

TEST_F(ServerApiTest, AccountFailuresCarryTheirStatusAndMessage) {
  // The 409 case and the wrong-password case both need this account to exist.
  SignUp("taken@example.com");
  struct Case {
    std::string endpoint, body;
    int status;
    std::string message;
  };
  // A wrong password and an unknown address expect the same status and message, so the answer does
  // not tell whether an address has an account.
  const std::vector<Case> cases = {
      {"signup", R"({"email":"taken@example.com","password":"secret-password"})", 409,
       AccountStore::EMAIL_TAKEN},
      {"signup", R"({"email":"not-an-address","password":"secret-password"})", 400,
       AccountStore::INVALID_EMAIL},
      {"signup", R"({"email":"short@example.com","password":"short"})", 400,
       AccountStore::SHORT_PASSWORD},
      {"signin", R"({"email":"taken@example.com","password":"wrong-password"})", 401,
       AccountStore::WRONG_CREDENTIALS},
      {"signin", R"({"email":"nobody@example.com","password":"secret-password"})", 401,
       AccountStore::WRONG_CREDENTIALS},
      {"signin", R"({"email":"taken@example.com"})", 400, "Give email and password as texts."},
      {"signin", R"(not json)", 400, "The body must be a JSON object."},
      {"refresh", R"({"refreshToken":"made-up"})", 401, AccountStore::SESSION_ENDED},
  };
  for (const Case& c : cases) {
    HttpClient::Response response = Call("POST", "/v1/auth/" + c.endpoint, c.body);
    EXPECT_EQ(response.status, c.status) << c.endpoint << " " << c.body;
    // The inner Member returns the error object as JSON text and the outer one parses it again. If
    // either level is missing the result is empty, so the case fails by comparison instead of
    // crashing.
    EXPECT_EQ(Member(Member(response.body, "error"), "message"), c.message) << c.body;
  }
}

TEST_F(ServerApiTest, SignInAttemptsPerSourceAreLimited) {
  // These flags come after the defaults of ServerProcess and have to override its burst of 1000.
  // Three attempts use up the burst, and at one per minute nothing comes back before the fourth.
  StartServer({"--auth-attempt-burst", "3", "--auth-attempts-per-minute", "1"});
  const std::string body = R"({"email":"x@example.com","password":"secret-password"})";
  // No such account exists, hence the 401s: failed attempts must count against the limit as well.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("POST", "/v1/auth/signin", body).status, 401);
  HttpClient::Response limited = Call("POST", "/v1/auth/signin", body);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(ErrorCode(limited), "too_many_requests");
  EXPECT_GT(limited.retryAfterSeconds, 0);
  EXPECT_EQ(Call("GET", "/healthz").status, 200);  // other endpoints still answer
}

// Every refused case of the rules, over HTTP: the status, and that nothing changed.
TEST_F(ServerApiTest, RulesRefuseOverHttpAndChangeNothing) {
  Account alice = SignUp("alice@example.com");
  Account bob = SignUp("bob@example.com");
  const std::string story = "/v1/db/stories/-Story0000000000000A";
  ASSERT_EQ(Call("PUT", story, StoryJson(alice.uid, 100), alice.token).status, 200);
  const std::string comment = story + "/comments/-Comment00000000000A";
  ASSERT_EQ(Call("PUT", comment, CommentJson(alice.uid, "-Comment00000000000A", 101), alice.token)
                .status,
            200);
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + alice.uid + "/username", "\"alice\"", alice.token).status,
            200);

  struct Case {
    const char* what;
    const Account* who;  // null: signed out
    std::string method, target, body;
    int status;
  };
  // Each refused write stays close to a valid one, so that a single rule decides it. The rewrite,
  // for example, has the right author and differs from the stored story just in its timestamp, 5
  // instead of 100. New cases should keep to this, or a 403 may come from another rule than the
  // one named.
  const std::vector<Case> cases = {
      {"delete another user's story", &bob, "DELETE", story, "", 403},
      {"delete another user's comment", &bob, "DELETE", comment, "", 403},
      {"rewrite a story", &alice, "PUT", story, StoryJson(alice.uid, 5), 403},
      {"story with another author", &bob, "PUT", "/v1/db/stories/-Story0000000000000B",
       StoryJson(alice.uid, 100), 403},
      {"story with an unknown member", &alice, "PUT", "/v1/db/stories/-Story0000000000000C",
       R"({"title":"t","postDate":"d","authorId":")" + alice.uid +
           R"(","author":"a","content":"c","votes":0,"timestamp":1,"appVersion":1,"extra":1})",
       403},
      {"story title too long", &alice, "PUT", "/v1/db/stories/-Story0000000000000D",
       StoryJson(alice.uid, 1, std::string(201, 't')), 403},
      {"comment with a wrong id", &bob, "PUT", story + "/comments/-Comment00000000000B",
       CommentJson(bob.uid, "-Other", 5), 403},
      {"write another user's name", &bob, "PUT", "/v1/db/users/" + alice.uid + "/username",
       "\"mallory\"", 403},
      {"read another user's node", &bob, "GET", "/v1/db/users/" + alice.uid, "", 403},
      {"user name too long", &alice, "PUT", "/v1/db/users/" + alice.uid + "/username",
       "\"" + std::string(41, 'n') + "\"", 403},
      {"own story flag not true", &alice, "PUT", "/v1/db/users/" + alice.uid + "/stories/-S",
       "false", 403},
      {"a node outside the tree", &alice, "PUT", "/v1/db/other", "1", 403},
      {"delete all stories", &alice, "DELETE", "/v1/db/stories", "", 403},
      {"read stories signed out", nullptr, "GET", "/v1/db/stories", "", 401},
      {"write signed out", nullptr, "PUT", "/v1/db/stories/-Story0000000000000E",
       StoryJson("x", 1), 401},
  };
  for (const Case& c : cases) {
    HttpClient::Response response =
        Call(c.method, c.target, c.body, c.who ? c.who->token : std::string());
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    // The table holds just 403 and 401, so anything other than 403 is expected to be
    // "unauthorized"; a case with a third status needs this line extended.
    EXPECT_EQ(ErrorCode(response), c.status == 403 ? "permission_denied" : "unauthorized")
        << c.what;
  }
  HttpClient::Response stored = Call("GET", "/v1/db/stories", "", alice.token);
  ASSERT_EQ(stored.status, 200);
  Result<Json> tree = Json::Parse(stored.body);
  ASSERT_TRUE(tree.ok());
  // One story left means that the refused writes to keys B to E stored nothing and that the delete
  // of all stories removed nothing.
  ASSERT_EQ(tree->members().size(), 1u);
  const Json& kept = tree->members()[0].second;
  // 100 is the first write; 5 would mean that the rewrite got through.
  EXPECT_EQ(kept.Find("timestamp")->asNumber(), 100);
  // Bob's refused delete must have left the comment in place.
  EXPECT_NE(kept.Find("comments"), nullptr);
  EXPECT_EQ(Call("GET", "/v1/db/users/" + alice.uid + "/username", "", alice.token).body,
            "\"alice\"");
  // The author may delete, and the comments go with the story.
  EXPECT_EQ(Call("DELETE", story, "", alice.token).status, 200);
  // A path without data reads as JSON null, so the body shows that the comment is gone.
  EXPECT_EQ(Call("GET", comment, "", alice.token).body, "null");
}

TEST_F(ServerApiTest, MalformedInputGetsTheRight4xxAndTheServerKeepsServing) {
  Account alice = SignUp("alice@example.com");
  const std::string own = "/v1/db/users/" + alice.uid + "/username";
  // Builds 40 nested objects around a 1, with matching braces. The text is valid JSON, so its
  // depth is the reason for the refusal.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "{\"a\":";
  deep += "1" + std::string(40, '}');
  struct Case {
    const char* what;
    std::string method, target, body, token;
    int status;
  };
  // The writes aim at alice's own user name, which she may set, so the body is at fault and not
  // her access. The oversized one is a valid JSON string of 2 << 20 = 2097152 characters plus
  // quotes, and must give 413, not the 403 of a name that is too long. %7B%7D is an escaped {}.
  const std::vector<Case> cases = {
      {"bad JSON", "PUT", own, "{\"a\":", alice.token, 400},
      {"a list", "PUT", own, "[1,2]", alice.token, 400},
      {"deep nesting", "PUT", own, deep, alice.token, 400},
      {"oversized body", "PUT", own, "\"" + std::string(2 << 20, 'x') + "\"", alice.token, 413},
      {"a dot in a key", "GET", "/v1/db/stories/a.b", "", alice.token, 400},
      {"an escaped slash", "GET", "/v1/db/stories/a%2Fb", "", alice.token, 400},
      {"a doubled slash", "GET", "/v1/db/stories//x", "", alice.token, 400},
      {"a bad escape", "GET", "/v1/db/stories/%zz", "", alice.token, 400},
      {"too deep a path", "GET", "/v1/db/" + [] {
         // Forty times "k/" and a last "k" give 41 keys. Ending without a slash avoids an empty
         // key, which would be a second reason for the 400.
         std::string path;
         for (int i = 0; i < 40; ++i) path += "k/";
         return path + "k";
       }(), "", alice.token, 400},
      {"bad query", "GET", "/v1/db/stories?orderBy=timestamp&limitToFirst=ten", "", alice.token,
       400},
      {"both limits", "GET", "/v1/db/stories?orderBy=timestamp&limitToFirst=1&limitToLast=1", "",
       alice.token, 400},
      {"bounds without order", "GET", "/v1/db/stories?startAt=1", "", alice.token, 400},
      {"an object bound", "GET", "/v1/db/stories?orderBy=timestamp&startAt=%7B%7D", "",
       alice.token, 400},
      {"unknown parameter", "GET", "/v1/db/stories?shallow=true", "", alice.token, 400},
      {"bad token", "GET", "/v1/db/stories", "", "not-a-token", 401},
      {"unknown endpoint", "GET", "/v2/anything", "", "", 404},
  };
  for (const Case& c : cases) {
    HttpClient::Response response = Call(c.method, c.target, c.body, c.token);
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    // Any code will do here, but there must be one: refusals at every stage, from path parsing to
    // token check, have to use the JSON error form.
    EXPECT_FALSE(ErrorCode(response).empty()) << c.what;
  }
  EXPECT_EQ(Call("GET", own, "", alice.token).body, "null");  // nothing was written
  EXPECT_EQ(Call("GET", "/healthz").status, 200);
}

TEST_F(ServerApiTest, AnExpiredAccessTokenIsRefused) {
  // Restart before signing up, so that alice's token is issued with the one-second life.
  StartServer({"--access-token-seconds", "1"});
  Account alice = SignUp("alice@example.com");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  HttpClient::Response response = Call("GET", "/v1/db/stories", "", alice.token);
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(Member(Member(response.body, "error"), "message"), AccountStore::SESSION_ENDED);
  // The refresh token outlives the access token; otherwise a client would have to sign in again
  // after each expiry.
  EXPECT_EQ(
      Call("POST", "/v1/auth/refresh", "{\"refreshToken\":\"" + alice.refreshToken + "\"}").status,
      200);
}

TEST_F(ServerApiTest, QueriesAnswerChildrenInOrder) {
  Account alice = SignUp("alice@example.com");
  // By timestamp the keys order as 101 (10), 102 (20), 103 (20), 100 (30), 104 (40). That differs
  // from the order of writing, and the two 20s show that ties go by key.
  const int timestamps[] = {30, 10, 20, 20, 40};
  for (int i = 0; i < 5; ++i) {
    // The prefix has 17 characters and the number adds three; the substr(17) below depends on that
    // length.
    std::string key = "-Story00000000000" + std::to_string(100 + i);
    ASSERT_EQ(Call("PUT", "/v1/db/stories/" + key, StoryJson(alice.uid, timestamps[i]),
                   alice.token).status,
              200);
  }
  struct Case {
    std::string query;
    std::vector<std::string> keys;  // suffixes
  };
  // Both bounds are inclusive, and the limit applies after them: endAt=20 leaves 101, 102, 103, of
  // which limitToLast=2 keeps 102 and 103. Results stay ascending with limitToLast too, so the
  // last two are 100, then 104.
  const std::vector<Case> cases = {
      {"orderBy=timestamp&limitToFirst=3", {"101", "102", "103"}},
      {"orderBy=timestamp&limitToLast=2", {"100", "104"}},
      {"orderBy=timestamp&startAt=20&limitToFirst=10", {"102", "103", "100", "104"}},
      {"orderBy=timestamp&endAt=20&limitToLast=2", {"102", "103"}},
      {"orderBy=timestamp&startAt=50", {}},
  };
  for (const Case& c : cases) {
    HttpClient::Response response = Call("GET", "/v1/db/stories?" + c.query, "", alice.token);
    ASSERT_EQ(response.status, 200) << response.body;
    Result<Json> body = Json::Parse(response.body);
    ASSERT_TRUE(body.ok());
    std::vector<std::string> keys;
    // Children arrive as a list of [key, value] pairs, which carries the order that the members of
    // a JSON object do not promise.
    for (const Json& pair : body->Find("children")->items())
      keys.push_back(pair.items()[0].asString().substr(17));
    EXPECT_EQ(keys, c.keys) << c.query;
  }
}

TEST_F(ServerApiTest, ASlowClientIsCutOffAndOthersAreServed) {
  // One thread overrides the default of two, so a server that blocked on the slow client could not
  // answer anyone else.
  StartServer({"--request-timeout-ms", "300", "--idle-timeout-ms", "500", "--threads", "1"});
  int slow = ConnectRaw(server_->port());
  ASSERT_GE(slow, 0);
  // The blank line that ends the head is left out, so the request never completes.
  const std::string start = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  ASSERT_EQ(send(slow, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
  // Meanwhile, on the only event loop, another client is answered.
  EXPECT_EQ(Call("GET", "/healthz").status, 200);
  auto began = std::chrono::steady_clock::now();
  std::string answer = ReadUntilClosed(slow);  // the server gives up on the slow request
  // Three seconds is well above the 300 ms timeout and below the 5 s after which ReadUntilClosed
  // gives up by itself, so passing means that the server closed the connection.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  EXPECT_EQ(answer.find("200 OK"), std::string::npos);
  close(slow);

  int idle = ConnectRaw(server_->port());
  ASSERT_GE(idle, 0);
  began = std::chrono::steady_clock::now();
  // This client never sends a byte, so the idle timeout of 500 ms applies and the connection
  // closes without any answer.
  EXPECT_EQ(ReadUntilClosed(idle), "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  close(idle);
}

TEST_F(ServerApiTest, OversizedHeadersAndBrokenHttpAreRefused) {
  struct Case {
    const char* what;
    std::string request;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"huge head", "GET /healthz HTTP/1.1\r\nX-Big: " + std::string(64 << 10, 'a') + "\r\n\r\n",
       "431"},
      {"not HTTP", "HELLO THERE\r\n\r\n", "400"},
      {"bad length", "PUT /v1/db/x HTTP/1.1\r\nContent-Length: zz\r\n\r\n", "400"},
  };
  for (const Case& c : cases) {
    int fd = ConnectRaw(server_->port());
    ASSERT_GE(fd, 0);
    // The server may answer and close before it has taken the whole 64 KiB head. MSG_NOSIGNAL
    // keeps that from killing the test with SIGPIPE, and a short send is fine because the answer
    // is what counts.
    send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    std::string answer = ReadUntilClosed(fd);
    close(fd);
    // "HTTP/1.1 " is 9 characters and the status 3, hence 12. An empty answer gives an empty
    // substring and a plain mismatch.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << c.what << ": " << answer;
  }
  EXPECT_EQ(Call("GET", "/healthz").status, 200);
}

TEST_F(ServerApiTest, ConnectionsPastTheLimitAreClosed) {
  StartServer({"--max-connections", "2"});
  int first = ConnectRaw(server_->port());
  int second = ConnectRaw(server_->port());
  // connect returns once the kernel has finished the handshake, possibly before the server
  // accepts; the pause lets it count both connections first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Connecting still succeeds past the limit, since the kernel does it; the refusal shows as a
  // close without an answer.
  int third = ConnectRaw(server_->port());
  ASSERT_GE(third, 0);
  EXPECT_EQ(ReadUntilClosed(third), "");
  close(third);
  close(first);
  close(second);
  // The server needs a moment to notice the closed sockets and free their places, one of which the
  // next Call takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Call("GET", "/healthz").status, 200);
}

TEST_F(ServerApiTest, MetricsCountRequests) {
  // The counts below are exact, so another request to /healthz or to an unknown path in this test
  // would change them.
  Call("GET", "/healthz");
  // Unknown paths are counted under one "unknown" label, so paths made up by clients do not each
  // add a metric of their own.
  Call("GET", "/v2/nothing");
  HttpClient::Response metrics = Call("GET", "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("board_requests_total{route=\"healthz\",status=\"200\"} 1"),
            std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("board_requests_total{route=\"unknown\",status=\"404\"} 1"),
            std::string::npos);
  EXPECT_NE(metrics.body.find("board_open_streams 0"), std::string::npos);
}

TEST_F(ServerApiTest, SecretsNeverReachTheLog) {
  Account alice = SignUp("alice@example.com", "a-very-secret-password");
  // A name of 50 characters is refused, which produces the log line looked for below; its text
  // must stay out of that line.
  Call("PUT", "/v1/db/users/" + alice.uid + "/username", "\"" + std::string(50, 'q') + "\"",
       alice.token);
  Call("POST", "/v1/auth/signin", R"({"email":"alice@example.com","password":"wrong-secret-pw"})");
  // Stop waits for the process to end and joins the thread that reads its output, so the log is
  // complete before it is searched. Searching earlier could miss a late line and pass wrongly.
  server_->Stop();
  const std::string& log = server_->output();
  EXPECT_NE(log.find("refused"), std::string::npos) << log;  // the refused write is logged
  for (const std::string& secret : {std::string("a-very-secret-password"),
                                    std::string("wrong-secret-pw"), alice.token,
                                    alice.refreshToken, std::string(50, 'q')})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(ServerStartTest, PlainHttpOnANonLoopbackAddressIsRefused) {
  TempDir dir;
  // The later --listen has to override the loopback default. When the server exits its pipe
  // closes, so the constructor returns at once instead of waiting out its 20 s.
  ServerProcess server(dir.path(), {"--listen", "0.0.0.0:0"});
  EXPECT_FALSE(server.ok());
  // A deliberate exit gives 2; death by a signal would give -1 and a failed execv 127.
  EXPECT_EQ(server.WaitForExit(), 2);
  EXPECT_NE(server.output().find("--insecure-http"), std::string::npos) << server.output();
}

TEST(ServerStartTest, ServesHttpsWithTheGivenCertificate) {
  TempDir dir;
  const std::string cert = dir.File("cert.pem"), key = dir.File("key.pem");
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " +
                           cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl is not installed";
  ServerProcess server(dir.path() + "/data", {"--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(server.ok()) << server.output();
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port());
  // The certificate is self-signed and therefore its own issuer, so passing it as the trusted one
  // is enough to verify the server.
  HttpClient trusting(HttpClient::Options{url, 3000, 10000, cert});
  Result<HttpClient::Response> answer = trusting.Send("GET", "/healthz");
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(answer->status, 200);
  HttpClient stranger(HttpClient::Options{url, 3000, 10000, {}});
  EXPECT_FALSE(stranger.Send("GET", "/healthz").ok());  // an unknown certificate is not trusted
}

TEST_F(ServerApiTest, StopsCleanlyOnSigtermAndKeepsTheData) {
  Account alice = SignUp("alice@example.com");
  ASSERT_EQ(Call("PUT", "/v1/db/users/" + alice.uid + "/username", "\"alice\"", alice.token).status,
            200);
  // Zero means that the process ended by itself after SIGTERM; had it been killed after the 15 s
  // wait, Stop would return -1.
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_NE(server_->output().find("stopped"), std::string::npos);
  // The default folder is the one used before, so the new process opens the data the first one
  // left.
  StartServer();
  // Signing in again, rather than reusing alice.token, shows that the account and its password
  // survived the restart as well as the tree.
  HttpClient::Response signIn = Call("POST", "/v1/auth/signin",
                                     R"({"email":"alice@example.com","password":"secret-password"})");
  ASSERT_EQ(signIn.status, 200);
  EXPECT_EQ(Call("GET", "/v1/db/users/" + alice.uid + "/username", "", Member(signIn.body, "token"))
                .body,
            "\"alice\"");
}

}  // namespace
}  // namespace gh::test
