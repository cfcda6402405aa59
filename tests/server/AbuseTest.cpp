// ghosthunt-server against hostile clients: a stranger guessing someone's password, addresses
// named by a proxy, request smuggling through transfer codings, text that is not UTF-8,
// numbers out of range, and a process out of file descriptors.
#include <sys/resource.h>

#include <cstring>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
  std::string all;
};

// Sends one whole request (which should ask to close) on a raw connection and reads the answer.
RawAnswer RawCall(uint16_t port, const std::string& request) {
  RawAnswer answer;
  int fd = ConnectRaw(port);
  if (fd < 0) return answer;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  answer.all = ReadUntilClosed(fd);
  close(fd);
  if (answer.all.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(answer.all.substr(9, 3));
  const size_t split = answer.all.find("\r\n\r\n");
  answer.head = answer.all.substr(0, split);
  if (split != std::string::npos) answer.body = answer.all.substr(split + 4);
  return answer;
}

std::string SignInRequest(const std::string& password, const std::string& forwardedFor) {
  const std::string body = R"({"email":"ann@example.com","password":")" + password + "\"}";
  return "POST /v1/auth/signin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
         "Content-Type: application/json\r\nX-Forwarded-For: " +
         forwardedFor + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class AbuseTest : public ServerFixture {
 protected:
  void SetUp() override {}
};

// A stranger's wrong guesses hold back the stranger, never the owner at another address; behind
// a trusted proxy each client is its own address, and from anyone else the header counts for
// nothing.
TEST_F(AbuseTest, AStrangerCannotLockTheOwnerOut) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    int ownerStatus;  // the owner's right password after the stranger's guesses
  };
  const Case cases[] = {
      {"behind a trusted proxy", {"--trusted-proxy", "127.0.0.1"}, 200},
      // Both share the peer's address: the stranger's failures are the owner's source's too.
      {"the header from an untrusted peer", {}, 429},
  };
  for (const Case& c : cases) {
    StartServer(c.flags, c.what);
    SignUp("ann@example.com", "password1");
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(RawCall(server_->port(), SignInRequest("wrong-pass", "203.0.113.9")).status, 401)
          << c.what;
    }
    RawAnswer stranger = RawCall(server_->port(), SignInRequest("password1", "203.0.113.9"));
    EXPECT_EQ(stranger.status, 429) << c.what;
    // The real wait (1 s after the sixth failure), not a fixed minute.
    EXPECT_NE(stranger.head.find("Retry-After: 1\r"), std::string::npos) << stranger.head;
    // The proxy's own entry after the client's: the nearest untrusted one counts.
    EXPECT_EQ(
        RawCall(server_->port(), SignInRequest("password1", "198.51.100.7, 127.0.0.1")).status,
        c.ownerStatus)
        << c.what;
  }
}

TEST_F(AbuseTest, BodiesFramedByAnotherTransferCodingAreRefusedAndTheConnectionClosed) {
  StartServer();
  Account alice = SignUp("alice@example.com");
  const std::string node = "/v1/db/users/" + alice.uid + "/username";
  ASSERT_EQ(Call("PUT", node, "\"alice\"", alice.token).status, 200);
  const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string body;
  };
  const Case cases[] = {
      {"gzip", "Transfer-Encoding: gzip\r\n", smuggled},
      {"gzip before chunked", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n" + smuggled},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       "0\r\n\r\n" + smuggled},
      {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
       "0\r\n\r\n" + smuggled},
      {"an unknown coding", "Transfer-Encoding: identity\r\n", smuggled},
  };
  for (const Case& c : cases) {
    RawAnswer answer = RawCall(server_->port(),
                               "DELETE " + node + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                                   alice.token + "\r\n" + c.head + "\r\n" + c.body);
    EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.all;
    EXPECT_EQ(ErrorCode(HttpClient::Response{400, answer.body, 0}), "bad_request") << c.what;
    // One answer, then the connection closed: nothing after the head was read as a request.
    EXPECT_EQ(answer.all.find("HTTP/1.1", 1), std::string::npos) << c.what;
  }
  EXPECT_EQ(Call("GET", node, "", alice.token).body, "\"alice\"");  // the DELETE never ran
  // The chunked coding itself is read.
  RawAnswer chunked = RawCall(server_->port(), "PUT " + node +
                                                   " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                   "Authorization: Bearer " +
                                                   alice.token +
                                                   "\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                   "5\r\n\"bob\"\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 200) << chunked.all;
  EXPECT_EQ(Call("GET", node, "", alice.token).body, "\"bob\"");
}

TEST_F(AbuseTest, ErrorBodiesAreUtf8AndTinyNumbersReadAsZero) {
  const std::string rules = dir_.File("numbers.rules");
  std::ofstream(rules) << "readings/{uid}\n  read: caller = {uid}\n  write: caller = {uid}\n\n"
                          "readings/{uid}/{name}\n  value: number\n";
  StartServer({"--rules", rules});
  Account alice = SignUp("alice@example.com");
  // Bytes that are not UTF-8, echoed in the message, come back as U+FFFD in valid JSON.
  HttpClient::Response refused = Call("GET", "/v1/db/readings?%FF%FE=1", "", alice.token);
  EXPECT_EQ(refused.status, 400);
  Result<Json> parsed = Json::Parse(refused.body);
  ASSERT_TRUE(parsed.ok()) << refused.body;
  EXPECT_NE(Member(Member(refused.body, "error"), "message").find("\xEF\xBF\xBD"),
            std::string::npos)
      << refused.body;

  const std::string node = "/v1/db/readings/" + alice.uid + "/level";
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"1E-400", 200},
      {"-0.0000001e-330", 200},
      {"1E400", 400},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call("PUT", node, "2.5", alice.token).status, 200);
    HttpClient::Response written = Call("PUT", node, c.body, alice.token);
    EXPECT_EQ(written.status, c.status) << c.body << ": " << written.body;
    // Read back: 0 for a number too small to hold; the earlier value kept after a refusal.
    EXPECT_EQ(Call("GET", node, "", alice.token).body, c.status == 200 ? "0" : "2.5") << c.body;
  }
  EXPECT_EQ(
      Call("GET", "/v1/db/readings/" + alice.uid + "?orderBy=level&startAt=1E-400", "", alice.token)
          .status,
      200);
}

// CPU time the process has used, in seconds (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

size_t OpenDescriptors(pid_t pid) {
  size_t count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(AbuseTest, AtTheDescriptorLimitTheServerWaitsInsteadOfSpinningAndRecovers) {
  StartServer();
  const pid_t pid = server_->pid();
  // Room for a few connections more than the server holds open now.
  const rlim_t limit = OpenDescriptors(pid) + 8;
  rlimit lowered{limit, limit};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0) << strerror(errno);

  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectRaw(server_->port());  // the kernel queues the ones the server cannot take
    if (fd >= 0) held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = CpuSeconds(pid) - before;
  EXPECT_LT(used, 0.3) << "the accept loop spins";

  for (int fd : held) close(fd);
  // Free again: a new client is answered (its connection waited in the backlog if need be).
  HttpClient patient(HttpClient::Options{server_->url(), 10000, 10000, {}});
  Result<HttpClient::Response> health = patient.Send("GET", "/healthz", "", "");
  ASSERT_TRUE(health.ok()) << health.message();
  EXPECT_EQ(health->status, 200);
  const std::string warning = "out of file descriptors";
  EXPECT_TRUE(server_->WaitForOutput(warning));
  const std::string output = server_->output();
  const size_t first = output.find(warning);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "logged more than once";
}

// Sign-ups at the real password cost, far more than the hashing takes at once: every other
// request keeps being answered, and the sign-ups past the limit are told to come back.
TEST_F(AbuseTest, ASignUpFloodHoldsNoOtherRequest) {
  StartServer({"--hash-passes", "2", "--hash-memory-kib", "65536", "--hash-threads", "2",
               "--hash-queue", "4"});
  Account alice = SignUp("alice@example.com");
  constexpr int CLIENTS = 40, EACH = 5;
  std::atomic<int> made{0}, busy{0}, other{0};
  std::atomic<bool> flooding{true};
  std::vector<std::thread> flood;
  for (int c = 0; c < CLIENTS; ++c) {
    flood.emplace_back([&, c] {
      HttpClient http(HttpClient::Options{server_->url(), 5000, 30000, {}});
      for (int i = 0; i < EACH; ++i) {
        const std::string body = "{\"email\":\"flood" + std::to_string(c * EACH + i) +
                                 "@example.com\",\"password\":\"secret-password\"}";
        Result<HttpClient::Response> answer = http.Send("POST", "/v1/auth/signup", body, "");
        if (answer && answer->status == 200)
          ++made;
        else if (answer && answer->status == 503 && answer->retryAfterSeconds >= 1)
          ++busy;
        else
          ++other;
      }
    });
  }
  // While the flood runs, health checks and reads are answered (each within its own timeout).
  int answered = 0;
  std::thread watcher([&] {
    HttpClient http(HttpClient::Options{server_->url(), 5000, 10000, {}});
    while (flooding) {
      Result<HttpClient::Response> health = http.Send("GET", "/healthz", "", "");
      Result<HttpClient::Response> read =
          http.Send("GET", "/v1/db/users/" + alice.uid, "", alice.token);
      EXPECT_TRUE(health.ok() && health->status == 200)
          << (health ? health->body : health.message());
      EXPECT_TRUE(read.ok() && read->status == 200) << (read ? read->body : read.message());
      ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (std::thread& thread : flood) thread.join();
  flooding = false;
  watcher.join();
  EXPECT_GT(answered, 0);
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(made.load(), 0);
  EXPECT_GT(busy.load(), 0);  // 40 at once against 2 + 4 places
  EXPECT_EQ(made + busy, CLIENTS * EACH);
}

// One user rewriting big values is held to its share of bytes per second; other users' writes
// go through, and a refused write changes nothing.
TEST_F(AbuseTest, OneUsersHeavyWritesAreLimitedAndOthersGoOn) {
  const std::string rules = dir_.File("blobs.rules");
  std::ofstream(rules) << "blobs/{uid}\n  read: caller = {uid}\n  write: caller = {uid}\n\n"
                          "blobs/{uid}/{name}\n  value: text 0..1000000\n";
  StartServer({"--rules", rules, "--user-write-byte-burst", "2000000",
               "--user-write-bytes-per-second", "100000"});
  Account heavy = SignUp("heavy@example.com");
  Account light = SignUp("light@example.com");
  const std::string blob = "/v1/db/blobs/" + heavy.uid + "/a";
  auto big = [](char c) { return "\"" + std::string(900000, c) + "\""; };
  ASSERT_EQ(Call("PUT", blob, big('a'), heavy.token).status, 200);
  ASSERT_EQ(Call("PUT", blob, big('b'), heavy.token).status, 200);
  HttpClient::Response limited = Call("PUT", blob, big('c'), heavy.token);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(ErrorCode(limited), "too_many_requests");
  EXPECT_GE(limited.retryAfterSeconds, 1);
  EXPECT_EQ(Call("GET", blob, "", heavy.token).body, big('b'));
  EXPECT_EQ(Call("PUT", "/v1/db/blobs/" + light.uid + "/a", "\"small\"", light.token).status, 200);
}

}  // namespace
}  // namespace gh::test
