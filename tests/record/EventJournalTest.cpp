// The event journal as it is kept on disk: crash safety under SIGKILL, torn and damaged lines,
// texts kept as typed, and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/record/EventJournal.h"
#include "platform/record/JournalReader.h"
#include "platform/record/SessionStore.h"
#include "tests/record/TestFolder.h"

namespace gh {
namespace {

// Journals are written through EventJournal or laid down as raw text, and what ReadJournal makes
// of them is compared with what went in. The calls that report a status convert to true on
// failure, so ASSERT_FALSE around Append or ReadJournal demands success, whereas a journal pointer
// converts to true when it was made. The fixture's folder holds the files and goes away with it,
// so no test sees another's journal.
class EventJournalTest : public ::testing::Test {
 protected:
  static std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TestFolder folder_{"journal-test"};
  // A reference into folder_, so folder_ has to stay declared above it: members are initialized in
  // declaration order.
  const std::filesystem::path& dir_ = folder_.path();
};

// A child process appends numbered events and reports each one the journal has taken through a
// pipe; the test kills it with SIGKILL mid-stream. Every reported event must be in the file, in
// order, and the file must end with whole lines once the store has closed the session.
TEST_F(EventJournalTest, KilledWriterLosesNoTakenEventAndLeavesNoTornLine) {
  SessionStore store(dir_);
  std::string id;
  ASSERT_FALSE(store.CreateSession(1'700'000'000'000, &id));
  const auto file = store.JournalFile(id);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    RecordFailure failure;
    auto journal = EventJournal::Create(file, {id, "Mill", "", 1'700'000'000'000, ""}, &failure);
    // _exit skips destructors and exit handlers, so the child's copy of folder_ never deletes the
    // folder the parent is about to read. The distinct codes tell a failed create, append and pipe
    // write apart.
    if (!journal) ::_exit(3);
    const std::string padding(300, 'x');  // long lines make a kill inside a write likelier
    for (int64_t n = 0;; ++n) {
      // The append comes before the report, so a number in the pipe proves that its event was
      // taken. A kill between the two leaves one event more in the file than was reported.
      if (journal->Append(n * 0.01, "test", "tick", {{"n", n}, {"pad", padding}})) ::_exit(4);
      // Eight bytes are far below the size up to which a pipe write is atomic, so the parent never
      // gets half a number.
      if (::write(pipeFds[1], &n, sizeof n) != sizeof n) ::_exit(5);
    }
  }
  ::close(pipeFds[1]);
  // Starts at -1 so that lastTaken + 1 is the number of events owed: a last report of 5000 demands
  // at least 5001.
  int64_t lastTaken = -1;
  // With the parent's write end closed, the child holds the only one left. The loop after the kill
  // can therefore drain the reports still in the pipe and then end on a read of 0 instead of
  // blocking.
  int64_t n = 0;
  while (lastTaken < 5000 && ::read(pipeFds[0], &n, sizeof n) == sizeof n) lastTaken = n;
  ::kill(child, SIGKILL);
  while (::read(pipeFds[0], &n, sizeof n) == sizeof n) lastTaken = n;
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Fails if the child left by one of its own exit codes, which would mean that it stopped before
  // the kill.
  ASSERT_TRUE(WIFSIGNALED(status));

  JournalContents contents;
  ASSERT_FALSE(ReadJournal(file, &contents));
  EXPECT_EQ(contents.state, SessionState::Running);
  ASSERT_GE(static_cast<int64_t>(contents.events.size()), lastTaken + 1);
  for (size_t i = 0; i < contents.events.size(); ++i) {
    // Number n must sit at index n, which rules out gaps, repeats and reordering, also among
    // events that were never reported.
    ASSERT_EQ(contents.events[i].line.Find("n")->asNumber(), static_cast<double>(i));
  }

  EXPECT_EQ(store.CloseInterrupted(), std::vector<std::string>{id});
  const std::string text = ReadAll(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  ASSERT_FALSE(ReadJournal(file, &contents));
  EXPECT_EQ(contents.state, SessionState::Interrupted);
  // Whatever the kill left half written must not survive as a damaged line once the session is
  // closed.
  EXPECT_EQ(contents.skippedLines, 0);
  // Closing adds no time of its own: the session ends at its last event.
  EXPECT_DOUBLE_EQ(contents.length, contents.events.back().t);
  EXPECT_TRUE(store.CloseInterrupted().empty()) << "a closed session is closed once";
}

TEST_F(EventJournalTest, TornAndDamagedLinesAreSkippedAndCounted) {
  const auto file = dir_ / "events.jsonl";
  // The temporary stream is destroyed at the end of this statement, which flushes the text before
  // it is read.
  std::ofstream(file) << "{\"journal\":1,\"session\":\"1\",\"name\":\"N\",\"place\":\"P\","
                         "\"startedUnixMs\":5,\"sound\":\"\"}\n"
                      << "{\"t\":1.5,\"tool\":\"portal\",\"kind\":\"portal\",\"on\":true}\n"
                      << "[1.75,\"note\",\"note\",{\"text\":\"cold\"}]\n"
                      << "not json\n"
                      << "{\"tool\":\"no time\"}\n"
                      << "[1.8,\"note\"]\n"
                      << "[1.9,\"note\",\"note\",[\"not fields\"]]\n"
                      << "[1.9,\"session\",\"alive\"]\n"
                      << "{\"t\":2.000,\"tool\":\"session\",\"kind\":\"alive\"}\n"
                      << "{\"t\":3.0,\"tool\":\"note\",\"kind\":\"no";
  JournalContents contents;
  ASSERT_FALSE(ReadJournal(file, &contents));
  EXPECT_EQ(contents.header.name, "N");
  EXPECT_EQ(contents.header.place, "P");
  // The object lines of version 1 and the compact lines read alike.
  ASSERT_EQ(contents.events.size(), 2u);
  EXPECT_EQ(contents.events[0].tool, "portal");
  EXPECT_EQ(contents.events[1].t, 1.75);
  EXPECT_EQ(contents.events[1].kind, "note");
  EXPECT_EQ(contents.events[1].line.Find("text")->asString(), "cold");
  // The five are the plain text, the object without a time, the array of two items, the array
  // whose fourth item is no object, and the torn last line. The two alive lines count neither as
  // events nor as skipped.
  EXPECT_EQ(contents.skippedLines, 5);
  EXPECT_DOUBLE_EQ(contents.length, 2.0) << "alive lines move the length, the torn line does not";

  std::ofstream(dir_ / "bad.jsonl") << "{\"t\":1}\n";
  // A first line that is no header fails the whole read, unlike a damaged line further down.
  EXPECT_EQ(ReadJournal(dir_ / "bad.jsonl", &contents)->code, RecordErrorCode::Invalid);
  EXPECT_EQ(ReadJournal(dir_ / "none.jsonl", &contents)->code, RecordErrorCode::NotFound);
}

TEST_F(EventJournalTest, TextsAreKeptAsTypedAndLongOnesCutAtACharacterBoundary) {
  const auto file = dir_ / "events.jsonl";
  RecordFailure failure;
  const std::string tricky = "a \"quote\", a \\ and a\nline, \xC3\xA9t\xC3\xA9 \xF0\x9F\x91\xBB";
  auto journal = EventJournal::Create(file, {"1", tricky, "", 0, "opus"}, &failure);
  ASSERT_TRUE(journal);
  // The first two-byte character would fill bytes MAX_TEXT_BYTES - 1 and MAX_TEXT_BYTES, counted
  // from 0, so a cut at the limit would split it. The whole character has to go, leaving one byte
  // less than the limit.
  std::string longText(EventJournal::MAX_TEXT_BYTES - 1, 'a');
  longText += "\xC3\xA9\xC3\xA9";  // a two-byte character across the limit
  ASSERT_FALSE(journal->Append(0.5, "note", "note", {{"text", tricky}}));
  ASSERT_FALSE(journal->Append(0.75, "note", "note", {{"text", longText}}));
  ASSERT_FALSE(journal->Append(1.0, "spiritbox", "jump",
                               {{"frequency", 98.4f}, {"band", "FM"}, {"forward", false}}));
  journal.reset();
  JournalContents contents;
  ASSERT_FALSE(ReadJournal(file, &contents));
  EXPECT_EQ(contents.header.name, tricky);
  EXPECT_EQ(contents.header.soundFormat, "opus");
  ASSERT_EQ(contents.events.size(), 3u);
  EXPECT_EQ(contents.events[0].line.Find("text")->asString(), tricky);
  EXPECT_EQ(contents.events[1].line.Find("text")->asString(),
            std::string(EventJournal::MAX_TEXT_BYTES - 1, 'a'));
  // The value starts as a float, which holds 98.4 only to within about 4e-6, hence the tolerance.
  EXPECT_NEAR(contents.events[2].line.Find("frequency")->asNumber(), 98.4, 1e-5);
  EXPECT_EQ(contents.events[2].line.Find("band")->asString(), "FM");
  EXPECT_FALSE(contents.events[2].line.Find("forward")->asBool());
}

TEST_F(EventJournalTest, FullDiskFailsWithItsCodeAndStaysFailed) {
  const auto file = dir_ / "events.jsonl";
  // On Linux, /dev/full opens normally but answers writes with "no space left", so the failure
  // shows in Append and not in OpenForAppend.
  std::filesystem::create_symlink("/dev/full", file);
  RecordFailure failure;
  auto journal = EventJournal::OpenForAppend(file, &failure);
  ASSERT_TRUE(journal);
  RecordStatus st = journal->Append(1.0, "note", "note", {{"text", "hello"}});
  ASSERT_TRUE(st);
  EXPECT_EQ(st->code, RecordErrorCode::DiskFull);
  EXPECT_EQ(st->message.find('/'), std::string::npos) << "no path in a text for people";
  EXPECT_TRUE(journal->failed());
  // The first failure sticks: later appends report the same code.
  EXPECT_EQ(journal->Append(2.0, "note", "note")->code, RecordErrorCode::DiskFull);
}

}  // namespace
}  // namespace gh
