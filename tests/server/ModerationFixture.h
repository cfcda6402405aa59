// Helpers of the moderation tests: the owner's moderators command run beside the server, and
// the records of posts, reports and decisions written over HTTP.
#pragma once

#include <cstdio>

#include "tests/server/ServerTestSupport.h"

namespace gh::test {

// Runs the moderators command as a separate process on the data folder of the live server, and
// builds the requests that moderation tests send over HTTP. CommandRun carries the exit code and
// text of one such run. Moderator joins the two sides: it signs an account up over HTTP, then
// gives it the role by command. The request helpers hand back a status or a response rather than
// asserting, so a test can expect refusals too.
struct CommandRun {
  // Stays -1 when the command could not be started, and is set to -1 when it did not exit
  // normally, so it cannot be mistaken for an exit code.
  int status = -1;
  std::string output;
};

class ModerationFixture : public ServerFixture {
 protected:
  // Runs "ghosthunt-server moderators ARGS --data <the server's folder>" while the server runs.
  CommandRun Moderators(const std::string& args) {
    // The shell splits args into words, as nothing is quoted. Error text is merged into the
    // output, so tests can look for messages there.
    const std::string command = std::string(GHOSTHUNT_SERVER_PATH) + " moderators " + args +
                                " --data " + dir_.path() + "/server 2>&1";
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  Account Moderator(const std::string& email) {
    Account account = SignUp(email);
    // The account must exist before the command runs, since an unknown email is refused. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    CommandRun added = Moderators("add " + email);
    EXPECT_EQ(added.status, 0) << added.output;
    return account;
  }

  int Post(const Account& author, const std::string& id, int timestamp) {
    return Call("PUT", "/v1/db/stories/" + id, StoryJson(author.uid, timestamp), author.token)
        .status;
  }

  int Comment(const Account& author, const std::string& story, const std::string& id,
              int timestamp) {
    return Call("PUT", "/v1/db/stories/" + story + "/comments/" + id,
                CommentJson(author.uid, id, timestamp), author.token)
        .status;
  }

  static std::string ReportJson(const std::string& reason, const std::string& story,
                                const std::string& comment = "") {
    Json report = Json::MakeObject();
    report.Set("reason", reason);
    report.Set("story", story);
    report.Set("comment", comment);
    report.Set("timestamp", 1000);
    return report.Dump();
  }
  HttpClient::Response Report(const Account& reporter, const std::string& item,
                              const std::string& story, const std::string& reason = "spam") {
    // A report on a story passes the same key as item and story and leaves comment empty; one on a
    // comment names both.
    return Call("PUT", "/v1/db/reports/" + item + "/" + reporter.uid,
                ReportJson(reason, story, item == story ? "" : item), reporter.token);
  }

  static std::string Decision(const std::string& state, const std::string& moderatorId,
                              const std::string& story, const std::string& why) {
    Json decision = Json::MakeObject();
    decision.Set("state", state);
    decision.Set("story", story);
    decision.Set("why", why);
    decision.Set("by", moderatorId);
    decision.Set("at", 1000);
    return decision.Dump();
  }
};

}  // namespace gh::test
