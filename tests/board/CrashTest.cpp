// A process killed in the middle of a burst of writes leaves a consistent store that holds every
// write it had acknowledged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/AccessRules.h"
#include "board/server/StorageEngines.h"
#include "board/TreeStore.h"
#include "tests/board/BoardTestSupport.h"

namespace gh {
namespace {

// The child writes stories without end and sends each number down a pipe once its write has
// succeeded. The parent kills it after number 300 and checks the reopened store against the last
// number it received.
TEST(CrashTest, KilledWriterLosesNoAcknowledgedWrite) {
  test::TempDir dir;
  StoreLocation where;
  where.filePath = dir.File("board.db");
  TreeStore::Options options;
  options.indexes = AccessRules::Default().indexes();

  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  // The fork comes before any store is opened, because an SQLite connection must not be carried
  // across a fork.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(acks[0]);
    auto store = StorageEngines::OpenTreeStore(where, options);
    // The exit codes 2, 3 and 4 tell which step failed, and _exit skips the exit handlers
    // inherited from the test program.
    if (!store) _exit(2);
    for (int i = 0;; ++i) {
      char key[16];
      snprintf(key, sizeof key, "k%07d", i);
      BoardPath path = *BoardPath::Parse(std::string("stories/") + key);
      std::string json = R"({"title":"story )" + std::to_string(i) + R"(","timestamp":)" +
                         std::to_string(1000000 - i) + "}";
      if (!(*store)->Apply(BoardWrite::SetJson(path, json)).ok()) _exit(3);
      if (write(acks[1], &i, sizeof i) != sizeof i) _exit(4);  // acknowledged
    }
  }
  // With a write end still open here, the read loop after the kill would never see the end of the
  // pipe.
  close(acks[1]);
  int last = -1, value;
  while (last < 300 && read(acks[0], &value, sizeof value) == sizeof value) last = value;
  kill(child, SIGKILL);
  while (read(acks[0], &value, sizeof value) == sizeof value) last = value;  // acks in flight
  close(acks[0]);
  int status;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);
  ASSERT_GE(last, 300);

  auto store = StorageEngines::OpenTreeStore(where, options);
  ASSERT_TRUE(store.ok()) << store.message();
  Result<TreeValue> all = (*store)->Read(*BoardPath::Parse("stories"));
  ASSERT_TRUE(all.ok());
  // Numbers start at 0, so last = 300 means at least 301 stories. There may be more, since the
  // kill can fall between a write and its acknowledgement.
  ASSERT_GE(all->members().size(), static_cast<size_t>(last + 1));
  for (int i = 0; i <= last; ++i) {
    char key[16];
    snprintf(key, sizeof key, "k%07d", i);
    const TreeValue* story = all->Find(key);
    ASSERT_NE(story, nullptr) << key;
    ASSERT_NE(story->Find("timestamp"), nullptr) << key;  // whole, not half written
    ASSERT_NE(story->Find("title"), nullptr) << key;
  }
  // The index agrees with the data: newest timestamps belong to the first keys.
  QueryOptions query;
  query.orderByChild = "timestamp";
  Result<TreeValue> ordered = (*store)->Read(*BoardPath::Parse("stories"), query);
  ASSERT_TRUE(ordered.ok());
  ASSERT_EQ(ordered->members().size(), all->members().size());
  for (size_t i = 1; i < ordered->members().size(); ++i) {
    // Timestamps fall as keys rise: k0000000 has 1000000 and k0000001 has 999999. Ordering by
    // timestamp must therefore give strictly falling keys.
    EXPECT_GT(ordered->members()[i - 1].key, ordered->members()[i].key);
  }
}

}  // namespace
}  // namespace gh
