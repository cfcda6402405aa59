// The tree store on a real SQLite file: paths and keys, push keys, ordering, queries, writes,
// indexes, persistence, damaged files and change listeners.
#include "board/TreeStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "board/AccessRules.h"
#include "platform/board/PushKeyMaker.h"
#include "platform/core/Log.h"
#include "tests/board/BoardTestSupport.h"

namespace gh {
namespace {

using test::TempDir;

BoardPath P(const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  EXPECT_TRUE(path.ok()) << text;
  return path.ok() ? *path : BoardPath();
}

TEST(BoardPathTest, KeysAndPathsFollowTheRules) {
  struct Case {
    std::string path;
    bool ok;
  };
  const std::string longKey(768, 'k');
  std::string deep;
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
  EXPECT_FALSE(P("a/bc").IsWithin(P("a/b")));
}

TEST(PushKeyMakerTest, KeysAreTwentyCharactersAndStrictlyIncreaseWithinOneMillisecond) {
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
  now -= 1000;  // the clock steps back
  std::string third = maker.MakeKey();
  EXPECT_LT(first.substr(0, 8), second.substr(0, 8));
  EXPECT_LT(second, third);
  std::string alphabet = PushKeyMaker::ALPHABET;
  EXPECT_TRUE(std::is_sorted(alphabet.begin(), alphabet.end()));
}

class TreeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    store_.reset();
    TreeStore::Options options;
    options.filePath = dir_.File("board.db");
    options.indexes = AccessRules::Default().indexes();
    Result<std::unique_ptr<TreeStore>> opened = TreeStore::Open(options);
    ASSERT_TRUE(opened.ok()) << opened.message();
    store_ = std::move(opened).value();
  }

  void SetJson(const std::string& path, const std::string& json) {
    Status done = store_->Apply(BoardWrite::SetJson(P(path), json));
    ASSERT_TRUE(done.ok()) << path << ": " << done.message();
  }

  std::string Json(const std::string& path, const QueryOptions& options = {}) {
    Result<TreeValue> value = store_->Read(P(path), options);
    EXPECT_TRUE(value.ok()) << value.message();
    return value.ok() ? value->ToJson() : "";
  }

  std::vector<std::string> Keys(const std::string& path, const QueryOptions& options) {
    Result<TreeValue> value = store_->Read(P(path), options);
    EXPECT_TRUE(value.ok()) << value.message();
    std::vector<std::string> keys;
    if (value.ok()) {
      for (const TreeMember& member : value->members()) keys.push_back(member.key);
    }
    return keys;
  }

  static QueryOptions ByTimestamp(size_t limit = 0, bool last = false) {
    QueryOptions options;
    options.orderByChild = "timestamp";
    options.limit = limit;
    options.limitFrom = last ? QueryOptions::LimitFrom::Last : QueryOptions::LimitFrom::First;
    return options;
  }

  TempDir dir_;
  std::unique_ptr<TreeStore> store_;
};

TEST_F(TreeStoreTest, SetReplacesTheWholeValueAndRemoveTakesTheSubtree) {
  SetJson("a", R"({"b":{"c":1,"d":"x"},"e":true})");
  EXPECT_EQ(Json("a"), R"({"b":{"c":1,"d":"x"},"e":true})");
  EXPECT_EQ(Json("a/b/d"), R"("x")");

  SetJson("a/b", R"({"z":2.5})");  // replaces b entirely
  EXPECT_EQ(Json("a"), R"({"b":{"z":2.5},"e":true})");

  SetJson("a/e/f", "3");  // a scalar on the way becomes an object
  EXPECT_EQ(Json("a"), R"({"b":{"z":2.5},"e":{"f":3}})");

  SetJson("a/b", "\"text\"");  // an object becomes a scalar
  EXPECT_EQ(Json("a"), R"({"b":"text","e":{"f":3}})");

  ASSERT_TRUE(store_->Apply(BoardWrite::Remove(P("a/e"))).ok());
  EXPECT_EQ(Json("a"), R"({"b":"text"})");
  EXPECT_EQ(Json("a/e/f"), "null");

  SetJson("a/b", R"({"only":null,"empty":{}})");  // nothing left: the same as a removal
  EXPECT_EQ(Json("a"), "null");
}

// Past 32 scalar children an object's scalars get rows of their own; reads and writes must not
// tell the difference.
TEST_F(TreeStoreTest, LargeObjectsReadAndWriteLikeSmallOnes) {
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    char key[8];
    snprintf(key, sizeof key, "s%02d", i);
    ASSERT_TRUE(
        store_->Apply(BoardWrite::Set(P(std::string("u/stories/") + key), TreeValue::Bool(true)))
            .ok());
    expected += std::string(expected.empty() ? "" : ",") + "\"" + key + "\":true";
  }
  EXPECT_EQ(Json("u/stories"), "{" + expected + "}");
  EXPECT_EQ(Json("u/stories/s39"), "true");
  ASSERT_TRUE(store_->Apply(BoardWrite::Remove(P("u/stories/s39"))).ok());
  EXPECT_EQ(Json("u/stories/s39"), "null");
  SetJson("u/stories/s38/deeper", "1");  // a separate scalar becomes an object
  EXPECT_EQ(Json("u/stories/s38"), R"({"deeper":1})");
  SetJson("u/stories/s37", R"("now text")");
  EXPECT_EQ(Json("u/stories/s37"), R"("now text")");

  std::string big = "{";
  for (int i = 0; i < 50; ++i)
    big += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  SetJson("stories/big", big + R"(,"timestamp":7})");  // written whole
  EXPECT_EQ(Json("stories/big/k49"), "49");
  EXPECT_EQ(Json("stories/big/timestamp"), "7");
  QueryOptions atSeven = ByTimestamp();
  atSeven.startAt = TreeValue::Integer(7);
  EXPECT_EQ(Keys("stories", atSeven), (std::vector<std::string>{"big"}));
  Open();
  EXPECT_EQ(Json("u/stories/s00"), "true");
  EXPECT_EQ(Json("stories/big/k0"), "0");
}

TEST_F(TreeStoreTest, BadWritesAreRefusedAndChangeNothing) {
  SetJson("keep", R"({"v":1})");
  const std::pair<std::string, std::string> bad[] = {
      {"keep", "{not json"},
      {"keep", R"({"a.b":1})"},
      {"keep", R"({"list":[1,2]})"},
      {"keep", R"({"a":{"b":{"c":)" + std::string(40, '[') + "}}}"},
      {"", "12"},  // the root holds only objects
  };
  for (const auto& [path, json] : bad) {
    Status done = store_->Apply(BoardWrite::SetJson(P(path), json));
    EXPECT_FALSE(done.ok()) << json;
  }
  std::string deep = "1";
  for (int i = 0; i < 31; ++i) deep = "{\"k\":" + deep + "}";
  EXPECT_FALSE(store_->Apply(BoardWrite::SetJson(P("keep"), deep)).ok());
  EXPECT_EQ(Json(""), R"({"keep":{"v":1}})");

  // In a batch, the bad write alone is refused.
  std::vector<BoardWrite> batch;
  batch.push_back(BoardWrite::SetJson(P("x"), "1"));
  batch.push_back(BoardWrite::SetJson(P("y"), "[1]"));
  batch.push_back(BoardWrite::SetJson(P("z"), "2"));
  std::vector<Status> results = store_->Apply(std::move(batch));
  EXPECT_TRUE(results[0].ok());
  EXPECT_FALSE(results[1].ok());
  EXPECT_TRUE(results[2].ok());
  EXPECT_EQ(Json(""), R"({"keep":{"v":1},"x":1,"z":2})");
}

// Children ordered by an undeclared child and by the declared index must agree.
TEST_F(TreeStoreTest, OrderByChildFollowsTheTypeOrderThenKeys) {
  // Listed in the order expected.
  const std::pair<std::string, std::string> children[] = {
      {"a1", R"({"other":1})"},  // missing
      {"a2", R"({"timestamp":false})"},   {"a3", R"({"timestamp":true})"},
      {"a4", R"({"timestamp":-5})"},      {"a5", R"({"timestamp":2})"},
      {"a6", R"({"timestamp":2})"},  // tie: by key
      {"a7", R"({"timestamp":10.5})"},    {"a8", R"({"timestamp":""})"},
      {"a9", R"({"timestamp":"B"})"},     {"b0", R"({"timestamp":"a"})"},  // byte order: "B" < "a"
      {"b1", R"({"timestamp":{"x":1}})"},                                  // objects last
  };
  // Write them in scrambled key order.
  for (int i : {5, 0, 10, 3, 8, 1, 6, 9, 2, 7, 4}) {
    SetJson("stories/" + children[i].first, children[i].second);
    SetJson("other/" + children[i].first, children[i].second);
  }
  std::vector<std::string> expected;
  for (const auto& child : children) expected.push_back(child.first);
  EXPECT_EQ(Keys("stories", ByTimestamp()), expected);  // declared index
  EXPECT_EQ(Keys("other", ByTimestamp()), expected);    // scan
  bool warned = false;
  for (const LogLine& line : Log::TakeLines())
    warned = warned || line.text.find("no index") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(TreeStoreTest, LimitsAndInclusiveBoundsOnIndexedAndScannedChildren) {
  // Timestamps 10, 20, 20, 30, 40 (two stories share 20).
  // Timestamps 10, 20, 20, 30, 40 (two children share 20), under a declared index of each kind
  // and under a parent without one.
  const std::pair<std::string, int> children[] = {
      {"k1", 10}, {"k2", 20}, {"k3", 20}, {"k4", 30}, {"k5", 40}};
  struct Case {
    std::optional<double> startAt, endAt;
    size_t limit;
    bool last;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{}, {}, 2, false, {"k1", "k2"}},
      {{}, {}, 2, true, {"k4", "k5"}},
      {20, {}, 2, false, {"k2", "k3"}},  // start-at includes every child equal to it
      {20, {}, 10, false, {"k2", "k3", "k4", "k5"}},
      {{}, 20, 2, true, {"k2", "k3"}},
      {{}, 20, 15, true, {"k1", "k2", "k3"}},
      {20, 30, 0, false, {"k2", "k3", "k4"}},
      {41, {}, 10, false, {}},
      {{}, 9, 10, true, {}},
  };
  for (const char* parent : {"stories", "plain", "stories/s/comments"}) {
    for (const auto& [key, ts] : children) {
      SetJson(std::string(parent) + "/" + key, R"({"timestamp":)" + std::to_string(ts) + "}");
    }
    for (const Case& c : cases) {
      QueryOptions options = ByTimestamp(c.limit, c.last);
      if (c.startAt) options.startAt = TreeValue::Real(*c.startAt);
      if (c.endAt) options.endAt = TreeValue::Integer(static_cast<int64_t>(*c.endAt));
      EXPECT_EQ(Keys(parent, options), c.keys) << parent << " limit " << c.limit;
    }
  }
  EXPECT_EQ(Json("empty", ByTimestamp(10)), "null");
  EXPECT_EQ(Json("stories/nothing/comments", ByTimestamp(15, true)), "null");
  // A query returns whole children.
  EXPECT_EQ(Json("plain", ByTimestamp(1)), R"({"k1":{"timestamp":10}})");
}

TEST_F(TreeStoreTest, IndexFollowsEveryKindOfChange) {
  SetJson("stories/a", R"({"timestamp":5,"comments":{"c1":{"timestamp":1}}})");
  SetJson("stories/b", R"({"timestamp":3})");
  EXPECT_EQ(Keys("stories", ByTimestamp()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Keys("stories/a/comments", ByTimestamp()), (std::vector<std::string>{"c1"}));

  SetJson("stories/b/timestamp", "9");  // a member changes
  EXPECT_EQ(Keys("stories", ByTimestamp()), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(store_->Apply(BoardWrite::Remove(P("stories/b/timestamp"))).ok());
  EXPECT_EQ(Keys("stories", ByTimestamp()), (std::vector<std::string>{"a"}));  // b had nothing else
  SetJson("stories/b", R"({"title":"t"})");  // b without a timestamp comes first
  EXPECT_EQ(Keys("stories", ByTimestamp()), (std::vector<std::string>{"b", "a"}));

  ASSERT_TRUE(store_->Apply(BoardWrite::Remove(P("stories/a"))).ok());  // with its comments
  EXPECT_EQ(Keys("stories", ByTimestamp()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Json("stories/a/comments", ByTimestamp(15, true)), "null");

  SetJson("stories", R"({"x":{"timestamp":2,"comments":{"c":{"timestamp":7}}}})");  // whole parent
  EXPECT_EQ(Keys("stories", ByTimestamp()), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Keys("stories/x/comments", ByTimestamp()), (std::vector<std::string>{"c"}));
  ASSERT_TRUE(store_->Apply(BoardWrite::Remove(BoardPath())).ok());
  EXPECT_EQ(Json("stories", ByTimestamp()), "null");
  EXPECT_EQ(Json("stories/x/comments", ByTimestamp()), "null");
}

TEST_F(TreeStoreTest, EverythingAcknowledgedIsThereAfterReopening) {
  SetJson("stories/k1",
          R"({"title":"T","timestamp":1,"comments":{"c":{"body":"hi","timestamp":4}}})");
  SetJson("users/u/username", "\"name\"");
  Open();
  EXPECT_EQ(Json("stories/k1/comments/c/body"), R"("hi")");
  EXPECT_EQ(Json("users/u"), R"({"username":"name"})");
  EXPECT_EQ(Keys("stories", ByTimestamp(10)), (std::vector<std::string>{"k1"}));
}

TEST(TreeStoreFileTest, ADamagedFileIsReportedWithItsPathAndLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.File("board.db");
  const std::string garbage = "this is not a database, but someone's data\n";
  std::ofstream(path, std::ios::binary) << garbage;
  TreeStore::Options options;
  options.filePath = path;
  Result<std::unique_ptr<TreeStore>> opened = TreeStore::Open(options);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.message().find(path), std::string::npos) << opened.message();
  std::ifstream file(path, std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, garbage);

  // A real database whose pages were overwritten in the middle.
  const std::string second = dir.File("second.db");
  {
    options.filePath = second;
    auto store = TreeStore::Open(options);
    ASSERT_TRUE(store.ok());
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE((*store)
                      ->Apply(BoardWrite::Set(P("n/k" + std::to_string(i)),
                                              TreeValue::String(std::string(500, 'x'))))
                      .ok());
    }
  }
  std::filesystem::remove(second + "-wal");
  {
    std::fstream file(second, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096 + 100);
    std::string junk(8000, '\x5A');
    file.write(junk.data(), junk.size());
  }
  options.checkWholeFile = true;
  Result<std::unique_ptr<TreeStore>> damaged = TreeStore::Open(options);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.message().find(second), std::string::npos) << damaged.message();
}

TEST_F(TreeStoreTest, ListenersHearChangesAtAboveAndBelowTheirPath) {
  std::vector<std::string> heard;
  int id = store_->Subscribe(
      P("stories/a"), [&](const TreeChange& change) { heard.push_back(change.path.ToString()); });
  SetJson("stories/a/title", "\"t\"");
  SetJson("stories", R"({"b":1})");
  SetJson("stories/b", "2");  // beside: not heard
  store_->Unsubscribe(id);
  SetJson("stories/a", "3");
  EXPECT_EQ(heard, (std::vector<std::string>{"stories/a/title", "stories"}));
}

}  // namespace
}  // namespace gh
