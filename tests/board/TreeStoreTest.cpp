// Paths, keys and push keys; the tree store suite on SQLite files, and what only a file has:
// damage reported with its path, and files of the first schema brought up to date.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <fstream>

#include "board/JsonCodec.h"
#include "platform/board/PushKeyMaker.h"
#include "tests/board/TreeStoreSuite.h"

namespace gh {
namespace {

using test::P;
using test::TempDir;

// A number read, written in its shortest form and read again must stay the same number.
TEST(JsonCodecTest, DecimalsReadBackAsTheSameNumber) {
  // Sixty digits are far more than a double can hold, so the parser has to round the whole text
  // correctly; keeping just the leading digits could end on a neighbouring number.
  const std::string digits(60, '7');
  for (const std::string& text : {digits, digits + ".25", std::string("0.1"), std::string("2.5e-300"),
                                  std::string("-123456789.987654321e+10")}) {
    Result<TreeValue> first = JsonCodec::Parse(R"({"n":)" + text + "}", 4);
    ASSERT_TRUE(first) << text;
    double value = first->Find("n")->AsNumber();
    double exact = 0;
    // from_chars gives the double nearest to the text, which makes it the yardstick for the
    // codec's own reading.
    std::from_chars(text.data(), text.data() + text.size(), exact);
    EXPECT_EQ(value, exact) << text << " is read correctly rounded";
    char shortest[64];
    // to_chars writes no terminating zero, so the string below is built from the range up to
    // written.ptr. The shortest form of a double fits easily in 64 characters.
    auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
    Result<TreeValue> again =
        JsonCodec::Parse(R"({"n":)" + std::string(shortest, written.ptr) + "}", 4);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Find("n")->AsNumber(), value) << text;
  }
  // 1e999 is beyond the largest double, about 1.8e308, and must be an error instead of becoming
  // infinity.
  EXPECT_EQ(JsonCodec::Parse(R"({"n":1e999})", 4).message(), "Numbers must be finite.");
}

TEST(BoardPathTest, KeysAndPathsFollowTheRules) {
  struct Case {
    std::string path;
    bool ok;
  };
  // The limit counts bytes, not characters: 768 pass and one more is refused.
  const std::string longKey(768, 'k');
  std::string deep;
  // Builds "k/" 31 times, ending in a slash. The table cuts that slash off to get 31 keys, the
  // deepest path allowed, or adds one more "k" to get 32.
  for (int i = 0; i < 31; ++i) deep += "k/";
  const Case cases[] = {
      {"", true},
      {"/", true},
      {"stories/-Nabc/comments", true},
      {"users/\xC3\xA9t\xC3\xA9", true},  // UTF-8 letters
      {longKey, true},
      {longKey + "k", false},  // 769 bytes
      {"a.b", false},
      {"a$b", false},
      {"a#b", false},
      {"a[b", false},
      {"a]b", false},
      {"a\x01"
       "b",
       false},
      {"a\x7F", false},
      {"a\tb", false},
      {"\xC3", false},      // cut UTF-8
      {"\xC0\xAF", false},  // overlong
      {"a//b", false},
      {"/a", false},
      {"a/", false},
      {deep.substr(0, deep.size() - 1), true},  // 31 keys
      {deep + "k", false},                      // 32 keys
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoardPath::Parse(c.path).ok(), c.ok) << "path: " << c.path;
  }
  EXPECT_EQ(P("a/b/c").Parent().ToString(), "a/b");
  EXPECT_TRUE(P("a/b/c").IsWithin(P("a/b")));
  // "a/bc" begins with the text "a/b" but lies beside it, so IsWithin has to compare whole keys
  // and not a string prefix.
  EXPECT_FALSE(P("a/bc").IsWithin(P("a/b")));
}

TEST(PushKeyMakerTest, KeysAreTwentyCharactersAndStrictlyIncreaseWithinOneMillisecond) {
  // The clock stands still, so the time part cannot order the keys; the twelve characters after it
  // must grow on each call.
  PushKeyMaker maker([] { return int64_t{1700000000000}; });
  std::string previous = maker.MakeKey();
  ASSERT_EQ(previous.size(), 20u);
  for (int i = 0; i < 5000; ++i) {
    std::string key = maker.MakeKey();
    ASSERT_LT(previous, key);
    ASSERT_TRUE(BoardPath::CheckKey(key).ok());
    EXPECT_EQ(key.substr(0, 8), previous.substr(0, 8));  // same time part
    previous = key;
  }
}

TEST(PushKeyMakerTest, KeysSortByTimeAndSurviveTheClockGoingBack) {
  int64_t now = 1700000000000;
  PushKeyMaker maker([&] { return now; });
  std::string first = maker.MakeKey();
  now += 1;
  std::string second = maker.MakeKey();
  // The clock now reads 999 ms before the first key's time. The third key must still sort after
  // the second, so the maker cannot rely on the current time alone.
  now -= 1000;  // the clock steps back
  std::string third = maker.MakeKey();
  EXPECT_LT(first.substr(0, 8), second.substr(0, 8));
  EXPECT_LT(second, third);
  std::string alphabet = PushKeyMaker::ALPHABET;
  // Keys are compared as plain strings, which follows the value of their characters only while the
  // alphabet is in ascending byte order.
  EXPECT_TRUE(std::is_sorted(alphabet.begin(), alphabet.end()));
}

TEST(TreeStoreFileTest, ADamagedFileIsReportedWithItsPathAndLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.File("board.db");
  const std::string garbage = "this is not a database, but someone's data\n";
  std::ofstream(path, std::ios::binary) << garbage;
  StoreLocation where;
  where.filePath = path;
  Result<std::unique_ptr<TreeStore>> opened = StorageEngines::OpenTreeStore(where, {});
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.message().find(path), std::string::npos) << opened.message();
  // Opening must not have replaced or repaired the file, so its bytes are compared with what was
  // written.
  std::ifstream file(path, std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, garbage);

  // A real database whose pages were overwritten in the middle.
  const std::string second = dir.File("second.db");
  {
    where.filePath = second;
    auto store = StorageEngines::OpenTreeStore(where, {});
    ASSERT_TRUE(store.ok());
    // 200 values of 500 bytes make at least 100,000 bytes, so the file reaches well past the
    // stretch overwritten below.
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE((*store)
                      ->Apply(BoardWrite::Set(P("n/k" + std::to_string(i)),
                                              TreeValue::String(std::string(500, 'x'))))
                      .ok());
    }
  }
  // The write-ahead log could still hold good copies of the pages. Without it the store has to
  // read the damaged main file. If there is no log, remove simply returns false.
  std::filesystem::remove(second + "-wal");
  {
    std::fstream file(second, std::ios::binary | std::ios::in | std::ios::out);
    // Writing starts at byte 4196 and ends at 12196. The SQLite header in the first 100 bytes
    // stays intact, so the file still looks like a database.
    file.seekp(4096 + 100);
    std::string junk(8000, '\x5A');
    file.write(junk.data(), junk.size());
  }
  where.checkWholeFile = true;
  // The header gives nothing away this time, so the open asks for a check of the whole file, and
  // the error must name the damaged file.
  Result<std::unique_ptr<TreeStore>> damaged = StorageEngines::OpenTreeStore(where, {});
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.message().find(second), std::string::npos) << damaged.message();
}

// A file written before the schema carried a version (tables of the first schema, user_version
// 0) opens, keeps its data and gains the change log.
TEST(TreeStoreFileTest, AFileOfTheFirstSchemaIsUpgradedInPlace) {
  TempDir dir;
  const std::string path = dir.File("board.db");
  StoreLocation where;
  where.filePath = path;
  {
    auto store = StorageEngines::OpenTreeStore(where, {});
    ASSERT_TRUE(store.ok()) << store.message();
    ASSERT_TRUE((*store)->Apply(BoardWrite::SetJson(P("users/u/username"), R"("Ann")")).ok());
  }
  {
    sqlite3* db;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Turns a current file into one of the first schema: the change log goes and the version
    // returns to 0, while the data stays. The store was closed at the end of the block above, so
    // this connection has the file to itself.
    ASSERT_EQ(
        sqlite3_exec(db, "DROP TABLE changes; PRAGMA user_version=0", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = StorageEngines::OpenTreeStore(where, {});
  ASSERT_TRUE(store.ok()) << store.message();
  EXPECT_EQ((*store)->Read(P("users/u/username"))->ToJson(), R"("Ann")");
  ASSERT_TRUE((*store)->Apply(BoardWrite::SetJson(P("users/u/username"), R"("Bo")")).ok());
  // The upgrade starts an empty change log. "Ann" was written before it and is not counted, so
  // "Bo" takes position 1.
  EXPECT_EQ(*(*store)->LastPosition(), 1);
}

// A file from a newer program is refused, not changed.
TEST(TreeStoreFileTest, AFileOfANewerSchemaIsRefused) {
  TempDir dir;
  const std::string path = dir.File("board.db");
  {
    sqlite3* db;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // user_version is kept in the file's header, so this one statement is enough to make an
    // otherwise empty database look newer.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  StoreLocation where;
  where.filePath = path;
  auto store = StorageEngines::OpenTreeStore(where, {});
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.message().find("newer"), std::string::npos) << store.message();
}

}  // namespace

namespace test {
// The empty address selects the SQLite file in the test's own directory. The engine's name becomes
// the end of each test name, so it may hold only letters, digits and underscores and must be
// unique within the instantiation.
INSTANTIATE_TEST_SUITE_P(Engines, TreeStoreTest,
                         ::testing::Values(StoreEngine{"SQLite", [] { return std::string(); }}),
                         [](const auto& info) { return info.param.name; });
}  // namespace test
}  // namespace gh
