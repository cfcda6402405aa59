// Exporting a session: the folder the user names stays inside the exports folder, an existing
// one is never overwritten, and the CSV keeps every text as typed without letting a
// spreadsheet run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hunts/SessionExport.h"
#include "hunts/SessionStars.h"
#include "platform/record/ChunkEncoder.h"
#include "platform/record/SoundTrackRecorder.h"
#include "platform/record/EventJournal.h"
#include "platform/record/SessionStore.h"
#include "tests/record/TestFolder.h"

namespace gh {
namespace {

// Builds one small session on disk, exports it as a folder and as a zip, and compares the results
// with the store's own files. SetUp makes the session id_ with two journal events and a star, and
// the tests export from that store into an exports folder under the same temporary root. A status
// that converts to true carries an error, so ASSERT_FALSE around a call means that it succeeded,
// and st->code is read where a refusal is expected.
class SessionExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(store_.CreateSession(1'766'645'327'000, &id_));
    RecordFailure failure;
    // The journal is local to SetUp, so its handle is gone before a test body reads or exports the
    // file.
    auto journal = EventJournal::Create(store_.JournalFile(id_), {id_, "Mill", "", 0, ""}, &failure);
    ASSERT_TRUE(journal);
    // One text holds the awkward cases together: a leading equals sign that a spreadsheet would
    // take for a formula, and a comma, quotes and a line break that force CSV quoting.
    ASSERT_FALSE(journal->Append(1.0, "note", "note", {{"text", "=HYPERLINK(\"x\"), \"quoted\"\nnext"}}));
    ASSERT_FALSE(journal->Append(2.0, "portal", "portal", {{"on", true}}));
    // Stars are event positions counted from 0, so 1 marks the portal event, the row expected with
    // "yes" in the CSV.
    ASSERT_FALSE(SessionStars::Write(store_.SessionFolder(id_), {1}));
  }

  // Reads in binary so that comparisons are byte for byte. A file that cannot be opened yields an
  // empty string, not an error.
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The order of these members matters: root_ refers to a path held by folder_, and store_ is
  // built from root_, so folder_ must be constructed first and destroyed last.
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
  // The apostrophe before the equals sign makes the cell plain text. Quotes are doubled and the
  // line break stays real inside the quoted cell, while the JSON in the last column keeps it as an
  // escaped \n and, starting with a brace, gets no apostrophe.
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
  // "../up" joined to the exports folder would have landed here, so its absence shows that the
  // refusal came before a folder was made.
  EXPECT_FALSE(std::filesystem::exists(root_ / "up"));
  ASSERT_FALSE(SessionExport::Export(store_, id_, root_ / "exports", "once", &made));
  // A file added by hand after the first export reveals whether the refused second export replaced
  // or emptied the folder.
  std::ofstream(made / "mine.txt") << "the user's own file";
  EXPECT_EQ(SessionExport::Export(store_, id_, root_ / "exports", "once", &made)->code,
            RecordErrorCode::Conflict);
  EXPECT_EQ(Read(root_ / "exports" / "once" / "mine.txt"), "the user's own file");
  // The folder name is fine here; it is the session id that matches no session.
  EXPECT_EQ(SessionExport::Export(store_, "../x", root_ / "exports", "other", &made)->code,
            RecordErrorCode::NotFound);
}

// The zip, read back by the unzip tool: one folder of the user's name holding every file of the
// folder export, byte for byte, the spectrogram a PNG; an existing zip is never overwritten and
// a zip that cannot be written leaves nothing behind.
TEST_F(SessionExportTest, TheZipHoldsTheSameFilesAsTheFolder) {
  {
    // A short microphone track, so the spectrogram is made.
    ChunkEncoder encoder(SoundFormat::Flac, 1, 48000);
    // Chunk 0 of the "mic" track is the file listed below as mic-0000.flac.
    ASSERT_FALSE(encoder.Open(SoundTrackRecorder::ChunkFile(store_.SessionFolder(id_), "mic",
                                                            SoundFormat::Flac, 0)));
    std::vector<float> s(48000);
    // A step of 0.13 radians at 48000 samples per second is a tone of about 993 Hz, here one
    // second long.
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * static_cast<float>(std::sin(i * 0.13));
    ASSERT_FALSE(encoder.Write(s));
    ASSERT_FALSE(encoder.Close());
  }
  std::filesystem::path folder, zip;
  ASSERT_FALSE(SessionExport::Export(store_, id_, root_ / "exports", "night", &folder));
  ASSERT_FALSE(SessionExport::ExportZip(store_, id_, root_ / "exports", "night", &zip));
  EXPECT_EQ(zip, root_ / "exports" / "night.zip");
  const std::filesystem::path out = root_ / "unzipped";
  // The single quotes keep each path one shell argument even if it contains spaces.
  const std::string command = "unzip -q '" + zip.string() + "' -d '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
    EXPECT_EQ(Read(out / "night" / e.path().filename()), Read(e.path())) << e.path().filename();
  }
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"events.csv", "events.jsonl", "mic-0000.flac",
                                             "spectrogram.png", "summary.txt"}));
  // A PNG file starts with one non-text byte followed by these three letters, hence the offset of
  // 1.
  EXPECT_EQ(Read(folder / "spectrogram.png").substr(1, 3), "PNG");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1) << "one folder";

  EXPECT_EQ(SessionExport::ExportZip(store_, id_, root_ / "exports", "night", &zip)->code,
            RecordErrorCode::Conflict);
  EXPECT_EQ(SessionExport::ExportZip(store_, id_, root_ / "exports", "../night", &zip)->code,
            RecordErrorCode::Invalid);
  // /dev/full is a device and not a directory, so no zip can be created below it. The name itself
  // is valid, so the error must be something other than Invalid.
  RecordStatus full = SessionExport::ExportZip(store_, id_, "/dev/full", "night", &zip);
  ASSERT_TRUE(full);
  EXPECT_NE(full->code, RecordErrorCode::Invalid);
}

}  // namespace
}  // namespace gh
