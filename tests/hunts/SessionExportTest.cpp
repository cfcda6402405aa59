// Exporting a session: the folder the user names stays inside the exports folder, an existing
// one is never overwritten, and the CSV keeps every text as typed without letting a
// spreadsheet run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hunts/SessionExport.h"
#include "hunts/SessionStars.h"
#include "platform/record/EventJournal.h"
#include "platform/record/SessionStore.h"
#include "tests/record/TestFolder.h"

namespace gh {
namespace {

class SessionExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(store_.CreateSession(1'766'645'327'000, &id_));
    RecordFailure failure;
    auto journal = EventJournal::Create(store_.JournalFile(id_), {id_, "Mill", "", 0, ""}, &failure);
    ASSERT_TRUE(journal);
    ASSERT_FALSE(journal->Append(1.0, "note", "note", {{"text", "=HYPERLINK(\"x\"), \"quoted\"\nnext"}}));
    ASSERT_FALSE(journal->Append(2.0, "portal", "portal", {{"on", true}}));
    ASSERT_FALSE(SessionStars::Write(store_.SessionFolder(id_), {1}));
  }

  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TestFolder folder_{"export-test"};
  const std::filesystem::path& root_ = folder_.path();
  SessionStore store_{root_ / "sessions"};
  std::string id_;
};

TEST_F(SessionExportTest, WritesTheFilesAndKeepsTextsAsTypedButInert) {
  std::filesystem::path made;
  ASSERT_FALSE(SessionExport::Export(store_, id_, root_ / "exports", "night one", &made));
  EXPECT_EQ(made, root_ / "exports" / "night one");
  EXPECT_EQ(Read(made / "events.jsonl"), Read(store_.JournalFile(id_)));
  const std::string csv = Read(made / "events.csv");
  EXPECT_EQ(csv,
            "t,tool,kind,starred,what,fields\n"
            "1.000,note,note,no,\"'=HYPERLINK(\"\"x\"\"), \"\"quoted\"\"\nnext\","
            "\"{\"\"t\"\":1,\"\"tool\"\":\"\"note\"\",\"\"kind\"\":\"\"note\"\",\"\"text\"\":"
            "\"\"=HYPERLINK(\\\"\"x\\\"\"), \\\"\"quoted\\\"\"\\nnext\"\"}\"\n"
            "2.000,portal,portal,yes,Portal on,\"{\"\"t\"\":2,\"\"tool\"\":\"\"portal\"\","
            "\"\"kind\"\":\"\"portal\"\",\"\"on\"\":true}\"\n");
  const std::string summary = Read(made / "summary.txt");
  EXPECT_NE(summary.find("Hunt: Mill\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Starred:\n  0:02  Portal: Portal on\n"), std::string::npos) << summary;
}

TEST_F(SessionExportTest, FolderNamesThatLeaveTheExportsFolderOrExistAreRefused) {
  struct Case {
    const char* name;
    RecordErrorCode code;
  } cases[] = {{"", RecordErrorCode::Invalid},      {"..", RecordErrorCode::Invalid},
               {".", RecordErrorCode::Invalid},     {"../up", RecordErrorCode::Invalid},
               {"/tmp/x", RecordErrorCode::Invalid}, {"a\\b", RecordErrorCode::Invalid},
               {"tab\there", RecordErrorCode::Invalid}, {" padded", RecordErrorCode::Invalid}};
  std::filesystem::path made;
  for (const Case& c : cases) {
    RecordStatus st = SessionExport::Export(store_, id_, root_ / "exports", c.name, &made);
    ASSERT_TRUE(st) << c.name;
    EXPECT_EQ(st->code, c.code) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "up"));
  ASSERT_FALSE(SessionExport::Export(store_, id_, root_ / "exports", "once", &made));
  std::ofstream(made / "mine.txt") << "the user's own file";
  EXPECT_EQ(SessionExport::Export(store_, id_, root_ / "exports", "once", &made)->code,
            RecordErrorCode::Conflict);
  EXPECT_EQ(Read(root_ / "exports" / "once" / "mine.txt"), "the user's own file");
  EXPECT_EQ(SessionExport::Export(store_, "../x", root_ / "exports", "other", &made)->code,
            RecordErrorCode::NotFound);
}

}  // namespace
}  // namespace gh
