// The desktop's file chooser, asked over a private session bus of the test's own: what the
// portal is asked, each kind of answer, a forged answer from another connection, no portal and
// no bus at all, and a question left open when the chooser goes.
#include "platform/device/FileChooser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "tests/device/PrivatePortal.h"

namespace gh {
namespace {

using Outcome = FileChoice::Outcome;

// The name depends on the process and the running test, so repeated calls within one test give the
// same folder.
std::filesystem::path Folder() {
  return std::filesystem::temp_directory_path() /
         ("gh-chooser-" + std::to_string(::getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Turns the chooser's callback into a return value by running the loop until the answer is in. If
// none comes, the check fails and a default choice is returned.
FileChoice Ask(FileChooser& chooser, bool folder) {
  std::optional<FileChoice> answer;
  auto done = [&](FileChoice c) { answer = std::move(c); };
  if (folder) {
    chooser.ChooseFolder("Export the hunt", done);
  } else {
    chooser.ChooseSaveFile("Export the hunt", "mill night.zip", done);
  }
  EXPECT_TRUE(PrivatePortal::RunUntil([&] { return answer.has_value(); }));
  return answer.value_or(FileChoice{});
}

// Response 0 counts as chosen only with a local file address, whose escapes are decoded:
// "mill%20night.zip" becomes "mill night.zip". With a web address or an empty list it is a
// failure. Response 1 is a cancel and 2 a failure. In the forged case the false answer must be
// passed over, so the outcome is still the portal's cancel.
TEST(FileChooserTest, TakesThePortalsAnswerAndNoOneElses) {
  PrivatePortal portal(Folder(), true);
  ASSERT_TRUE(portal.ready());
  struct Case {
    const char* name;
    bool folder;
    const char* answer;
    Outcome outcome;
    const char* path;
  } cases[] = {
      {"a file chosen", false, R"({"response": 0, "uris": ["file:///tmp/hunts/mill%20night.zip"]})",
       Outcome::Chosen, "/tmp/hunts/mill night.zip"},
      {"a folder chosen", true, R"({"response": 0, "uris": ["file:///media/card/Hunts"]})",
       Outcome::Chosen, "/media/card/Hunts"},
      {"cancelled", false, R"({"response": 1})", Outcome::Cancelled, ""},
      {"forged, then cancelled", false, R"({"forge": true, "response": 1})", Outcome::Cancelled, ""},
      {"ended by the portal", true, R"({"response": 2})", Outcome::Failed, ""},
      {"not a local file", false, R"({"response": 0, "uris": ["https://example.org/x.zip"]})",
       Outcome::Failed, ""},
      {"nothing chosen", false, R"({"response": 0, "uris": []})", Outcome::Failed, ""},
  };
  FileChooser chooser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the question is asked, because the portal replies from it.
    portal.Answer(c.answer);
    const FileChoice choice = Ask(chooser, c.folder);
    EXPECT_EQ(choice.outcome, c.outcome);
    EXPECT_EQ(choice.path, std::filesystem::path(c.path));
    // One chooser serves the whole table, and it refuses a question while another is open, so it
    // must be free again after each answer.
    EXPECT_FALSE(chooser.asking());
  }
  // What the portal was asked: a save with the name offered, a folder to open.
  const auto questions = portal.Questions();
  // One question per case, in table order: the first is a save, the second a folder.
  ASSERT_EQ(questions.size(), std::size(cases));
  EXPECT_NE(questions[0].find(R"("method": "SaveFile")"), std::string::npos) << questions[0];
  EXPECT_NE(questions[0].find(R"("current_name": "mill night.zip")"), std::string::npos);
  // The folder is asked for through OpenFile with its directory option set.
  EXPECT_NE(questions[1].find(R"("method": "OpenFile")"), std::string::npos) << questions[1];
  EXPECT_NE(questions[1].find(R"("directory": true)"), std::string::npos);
}

TEST(FileChooserTest, WithoutPortalOrBusTheChooserIsUnavailable) {
  {
    // A bus with no portal on it; the second half of the test has no bus to reach.
    PrivatePortal bus(Folder(), false);
    ASSERT_TRUE(bus.ready());
    FileChooser chooser;
    EXPECT_EQ(Ask(chooser, false).outcome, Outcome::Unavailable);
  }
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because the pointer from getenv may no longer hold the old value after setenv.
  const std::string restore = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (Folder() / "no-bus").string()).c_str(), 1);
  // A new chooser, made after the address has changed, so it meets the missing bus.
  FileChooser chooser;
  EXPECT_EQ(Ask(chooser, true).outcome, Outcome::Unavailable);
  // Puts the variable back for later tests in this process; one that was not set is removed, as an
  // empty value is not the same as none.
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST(FileChooserTest, AnOpenQuestionIsClosedWhenTheChooserGoes) {
  PrivatePortal portal(Folder(), true);
  ASSERT_TRUE(portal.ready());
  // Makes the portal leave the question open.
  portal.Answer(R"({"hold": true})");
  bool called = false;
  {
    FileChooser chooser;
    chooser.ChooseFolder("Export the hunt", [&](FileChoice) { called = true; });
    // The portal must have the question before the chooser goes, or there would be nothing to
    // close.
    ASSERT_TRUE(PrivatePortal::RunUntil([&] { return portal.Questions().size() == 1; }));
    // A second question while one is open is refused at once.
    std::optional<FileChoice> second;
    chooser.ChooseSaveFile("Export the hunt", "x.zip", [&](FileChoice c) { second = c; });
    ASSERT_TRUE(PrivatePortal::RunUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second->outcome, Outcome::Failed);
    // The refusal leaves the first question open.
    EXPECT_TRUE(chooser.asking());
  }
  // The closing is the portal's second entry; the refused save did not reach it.
  EXPECT_TRUE(PrivatePortal::RunUntil([&] { return portal.Questions().size() == 2; }));
  EXPECT_NE(portal.Questions().back().find("closed"), std::string::npos);
  // Runs what is still queued for the main thread, so a callback posted late would show up in the
  // check below.
  MainThreadQueue::Get().RunPending();
  EXPECT_FALSE(called);
}

// The host must be empty or "localhost", and escapes turn into bytes, so "%C3%A9" gives the two
// bytes of one accented letter. An encoded zero byte is refused, since it would cut the path short
// where C strings are used, as are an escape missing a digit and one that is not hexadecimal. A
// refusal shows as an empty path.
TEST(FileChooserTest, OnlyLocalFileAddressesBecomePaths) {
  const struct {
    const char* address;
    const char* path;
  } cases[] = {
      {"file:///home/ann/Hunts", "/home/ann/Hunts"},
      {"file://localhost/home/ann/a%20b%C3%A9.zip", "/home/ann/a b\xC3\xA9.zip"},
      {"file://other-host/home/ann/x.zip", ""},
      {"file:///home/ann/x%00.zip", ""},
      {"file:///home/ann/x%2", ""},
      {"file:///home/ann/x%zz", ""},
      {"sftp:///home/ann/x.zip", ""},
      {"file:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileChooser::PathFromAddress(c.address), std::filesystem::path(c.path)) << c.address;
  }
}

}  // namespace
}  // namespace gh
