// "Forgot password?" over HTTP: a real ghosthunt-server mails its codes to a local SMTP sink
// (aiosmtpd, writing a maildir) and the test reads them as the user would.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "board/server/PasswordReset.h"
#include "tests/server/ServerTestSupport.h"

namespace gh::test {
namespace {

// Returns a loopback TCP port that was free a moment ago. The zeroed address leaves sin_port at 0,
// which makes bind let the kernel choose one, and getsockname reads the choice back before the
// socket is closed.
uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The SMTP sink: Debian's aiosmtpd, storing every mail in a maildir.
class MailSink {
 public:
  // Starts the sink and returns once it accepts connections or the tries run out, so callers must
  // check ready() before using port(). The port is picked in the initializer list, before fork, so
  // parent and child agree on it.
  explicit MailSink(const std::string& maildir) : maildir_(maildir), port_(FreePort()) {
    pid_ = fork();
    if (pid_ == 0) {
      // Asks the kernel to end the sink when its parent dies, which covers a test process that
      // crashes before the destructor runs.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const std::string listen = "127.0.0.1:" + std::to_string(port_);
      // -n keeps aiosmtpd from switching to another user, which needs root. The argument after the
      // handler class is handed to that handler, here the maildir.
      execl("/usr/bin/python3", "python3", "-m", "aiosmtpd", "-n", "-l", listen.c_str(), "-c",
            "aiosmtpd.handlers.Mailbox", maildir.c_str(), static_cast<char*>(nullptr));
      // Reached when execl fails. _exit leaves without running the exit handlers and buffer
      // flushes copied from the test process; the parent then finds nothing listening and ready_
      // stays false.
      _exit(127);
    }
    // Up to 200 tries with 25 ms between them give Python about 5 s to start listening. The probe
    // connection is closed at once and sends no mail.
    for (int i = 0; i < 200 && !ready_; ++i) {
      int fd = ConnectRaw(port_);
      ready_ = fd >= 0;
      if (fd >= 0) close(fd);
      else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~MailSink() {
    // The check matters after a failed fork: kill with -1 would signal every process the user may
    // signal. waitpid then reaps the child, so no zombie is left behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  // Every mail received so far, whole, in the order received.
  std::vector<std::string> Mails() const {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code ec;
    // With an error code passed in, a directory that does not exist yet yields no entries instead
    // of throwing. A maildir writer finishes a mail elsewhere before it appears in "new", so
    // half-written mails are not read.
    for (const auto& entry : std::filesystem::directory_iterator(maildir_ + "/new", ec))
      entries.push_back(entry);
    // Two mails can carry the same write time; the path then decides, so repeated calls give the
    // same order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.last_write_time() != b.last_write_time() ? a.last_write_time() < b.last_write_time()
                                                        : a.path() < b.path();
    });
    std::vector<std::string> mails;
    for (const auto& entry : entries) {
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      mails.push_back(text.str());
    }
    return mails;
  }

 private:
  std::string maildir_;
  uint16_t port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

class PasswordResetTest : public ServerFixture {
 protected:
  void SetUp() override {
    // The sink comes first because the server's flags need its port. A failed ASSERT in SetUp
    // keeps the test body from running.
    sink_ = std::make_unique<MailSink>(dir_.path() + "/mail");
    ASSERT_TRUE(sink_->ready()) << "the SMTP sink did not start (python3-aiosmtpd)";
    StartServer({"--smtp-host", "127.0.0.1", "--smtp-port", std::to_string(sink_->port()),
                 "--smtp-tls", "none", "--smtp-sender", "board@example.com"});
  }
  // The address goes into the JSON unescaped, so callers must pass text without quotes or
  // backslashes. The same holds for Confirm.
  HttpClient::Response Ask(const std::string& email) {
    return Call("POST", "/v1/auth/reset-request", "{\"email\":\"" + email + "\"}");
  }
  HttpClient::Response Confirm(const std::string& email, const std::string& code,
                               const std::string& password) {
    return Call("POST", "/v1/auth/reset-confirm",
                "{\"email\":\"" + email + "\",\"code\":\"" + code + "\",\"newPassword\":\"" +
                    password + "\"}");
  }
  // The code of the nth mail (from 1, in the order received) to the address; empty when it did
  // not come within 5 s.
  std::string CodeFor(const std::string& email, size_t nth) {
    // Compiled once for all calls. Group 1 holds the eight digits without the label.
    static const std::regex CODE("code: ([0-9]{8})");
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> codes;
      for (const std::string& mail : sink_->Mails()) {
        std::smatch found;
        if (mail.find("To: " + email) != std::string::npos && std::regex_search(mail, found, CODE))
          codes.push_back(found[1]);
      }
      // nth must be at least 1: with 0 the condition holds at once and nth - 1 wraps around.
      if (codes.size() >= nth) return codes[nth - 1];
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
  }

  std::unique_ptr<MailSink> sink_;
};

TEST_F(PasswordResetTest, AMailedCodeSetsANewPasswordOnceAndEndsEverySession) {
  Account d = SignUp("d@example.com");
  EXPECT_EQ(Call("GET", "/v1/auth/reset").body, "{\"available\":true}");
  HttpClient::Response asked = Ask("d@example.com");
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_EQ(Member(asked.body, "message"), PasswordReset::SENT);
  const std::string code = CodeFor("d@example.com", 1);
  ASSERT_EQ(code.size(), 8u) << "no mail reached the sink";
  // Read with the owner's own token, and before the reset, since a successful confirm ends that
  // session.
  const std::string stored = Call("GET", "/v1/db/resets/" + d.uid, "", d.token).body;
  EXPECT_EQ(stored.find(code), std::string::npos) << "the code is neither readable nor kept";

  // The wrong code is chosen to differ even if the mailed one happens to be 00000000. Neither this
  // refusal nor the too short password below uses up the real code, which still succeeds
  // afterwards.
  EXPECT_EQ(Confirm("d@example.com", code == "00000000" ? "11111111" : "00000000", "brand-new-pw")
                .status,
            401);
  EXPECT_EQ(Confirm("d@example.com", code, "short").status, 400);
  ASSERT_EQ(Confirm("d@example.com", code, "brand-new-pw").status, 200);
  EXPECT_EQ(Call("GET", "/v1/auth/me", "", d.token).status, 401) << "every session ended";
  EXPECT_EQ(Confirm("d@example.com", code, "another-pw-1").status, 401) << "once only";
  EXPECT_EQ(Call("POST", "/v1/auth/signin", R"({"email":"d@example.com","password":"brand-new-pw"})")
                .status,
            200);
}

TEST_F(PasswordResetTest, UnknownAddressesLookAlikeAndCodesAreLimited) {
  SignUp("d@example.com");
  HttpClient::Response unknown = Ask("nobody@example.com");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(Member(unknown.body, "message"), PasswordReset::SENT);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Ask("d@example.com").status, 200);
  // Waiting for the third mail makes sure all three allowed ones have arrived before the fourth
  // request is made.
  EXPECT_FALSE(CodeFor("d@example.com", 3).empty());
  // A fourth within the hour sends nothing, and says nothing different.
  EXPECT_EQ(Ask("d@example.com").status, 200);
  // A mail that should not come cannot be polled for, so this leaves time for an unwanted fourth
  // one to show up before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t toD = 0;
  size_t toNobody = 0;
  for (const std::string& mail : sink_->Mails()) {
    toD += mail.find("To: d@example.com") != std::string::npos;
    toNobody += mail.find("To: nobody@example.com") != std::string::npos;
  }
  EXPECT_EQ(toD, 3u);
  EXPECT_EQ(toNobody, 0u);
  // Only the latest code works; a wrong one five times voids it.
  const std::string latest = CodeFor("d@example.com", 3);
  const std::string wrong = latest == "12345678" ? "87654321" : "12345678";
  // Each wrong try answers 401, and so does the right code afterwards, which shows that the tries
  // voided it.
  for (int i = 0; i < PasswordReset::WRONG_CODES_ALLOWED; ++i)
    EXPECT_EQ(Confirm("d@example.com", wrong, "brand-new-pw").status, 401);
  EXPECT_EQ(Confirm("d@example.com", latest, "brand-new-pw").status, 401);
}

// Uses no fixture, because the server must start without the SMTP flags. The request then gets
// 404, unlike the 200 that an unknown address gets when mail is set up.
TEST(PasswordResetOffTest, WithoutAnSmtpServerTheServerSaysSoAndOffersNoReset) {
  TempDir dir;
  ServerProcess server(dir.path() + "/server");
  ASSERT_TRUE(server.ok()) << server.output();
  HttpClient http(HttpClient::Options{server.url(), 3000, 10000, {}});
  EXPECT_EQ(http.Send("GET", "/v1/auth/reset", "", "")->body, "{\"available\":false}");
  Result<HttpClient::Response> asked =
      http.Send("POST", "/v1/auth/reset-request", R"({"email":"d@example.com"})", "");
  ASSERT_TRUE(asked.ok());
  EXPECT_EQ(asked->status, 404);
  EXPECT_NE(server.output().find("No SMTP server is set"), std::string::npos) << server.output();
}

}  // namespace
}  // namespace gh::test
