// The sessions folder: ids that never come from user text, the index of sessions, and ids from
// outside that try to leave the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/record/EventJournal.h"
#include "platform/record/SessionStore.h"
#include "tests/record/TestFolder.h"

namespace gh {
namespace {

// Sessions are made the way a recording makes them: the store hands out an id, a journal is
// written at the path it gives for that id, and List then reads the sessions back from disk. Ids
// derive from the start time alone, while the typed name lives only in the journal's header.
class SessionStoreTest : public ::testing::Test {
 protected:
  std::string MakeSession(SessionStore& store, int64_t ms, const std::string& name, bool end,
                          int events) {
    std::string id;
    EXPECT_FALSE(store.CreateSession(ms, &id));
    RecordFailure failure;
    auto journal = EventJournal::Create(store.JournalFile(id), {id, name, "Attic", ms, ""}, &failure);
    // Events sit at 0, 1, 2 and so on, followed by an alive line half a second after the event
    // count and, if asked for, an ended line at the count plus one.
    for (int i = 0; i < events; ++i) EXPECT_FALSE(journal->Append(i, "portal", "portal"));
    EXPECT_FALSE(journal->Append(events + 0.5, "session", "alive"));
    // Without the ended line the session still reads as Running, even though its journal object is
    // gone.
    if (end) {
      EXPECT_FALSE(journal->Append(events + 1, "session", "ended", {{"reason", "user"}}));
    }
    return id;
  }

  TestFolder folder_{"store-test"};
  // Not created here, so the store also meets a sessions folder that does not exist yet.
  const std::filesystem::path dir_ = folder_.path() / "sessions";
};

TEST_F(SessionStoreTest, ListsSessionsNewestFirstWithTheirCountsAndStates) {
  SessionStore store(dir_);
  EXPECT_TRUE(store.List().empty()) << "no folder yet is an empty list";
  const int64_t t = 1'766'645'327'000;  // 2025-12-25 06:48:47 UTC
  const std::string a = MakeSession(store, t, "../../etc", true, 3);
  const std::string b = MakeSession(store, t, "Second", false, 1);
  EXPECT_EQ(a, "20251225-064847");
  EXPECT_EQ(b, "20251225-064847-2") << "two sessions in one second get two folders";
  EXPECT_TRUE(std::filesystem::exists(dir_ / a / "events.jsonl"))
      << "the name typed never names the folder";
  std::filesystem::create_directories(dir_ / "20200101-000000");  // no journal: left out

  const auto list = store.List();
  ASSERT_EQ(list.size(), 2u);
  // Both sessions start in the same millisecond, so the tie must put the later "-2" id first.
  EXPECT_EQ(list[0].id, b);
  EXPECT_EQ(list[0].state, SessionState::Running);
  EXPECT_EQ(list[0].events, 1);
  EXPECT_EQ(list[1].name, "../../etc");
  EXPECT_EQ(list[1].place, "Attic");
  EXPECT_EQ(list[1].state, SessionState::Ended);
  EXPECT_EQ(list[1].endReason, "user");
  // Alive and ended lines are not counted as events.
  EXPECT_EQ(list[1].events, 3);
  // Three events put the ended line at 3 + 1 = 4.0; the running session's one event puts its alive
  // line at 1 + 0.5 = 1.5.
  EXPECT_DOUBLE_EQ(list[1].length, 4.0);
  EXPECT_DOUBLE_EQ(list[0].length, 1.5);
}

TEST_F(SessionStoreTest, IdsFromOutsideMustBeSessionIds) {
  SessionStore store(dir_);
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {{"20251225-064847", true}, {"20251225-064847-2", true}, {"", false},
               {"..", false},            {"../x", false},             {"a", false},
               {"/etc", false},          {"-1", false},               {"1\n2", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(SessionStore::IsValidId(c.id), c.valid) << c.id;
    JournalContents contents;
    // Valid ids are checked for form only, since this store holds no sessions. A refused id looks
    // like a missing session to Read and like an empty list to SoundChunks.
    if (!c.valid) {
      EXPECT_EQ(store.Read(c.id, &contents)->code, RecordErrorCode::NotFound) << c.id;
      EXPECT_TRUE(store.SoundChunks(c.id, "mix").empty());
    }
  }
}

}  // namespace
}  // namespace gh
