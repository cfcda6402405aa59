// The tree store on each engine: writes, validation, ordering, queries, index upkeep,
// persistence and change listeners.
#include <mutex>

#include "platform/core/Log.h"
#include "tests/board/TreeStoreSuite.h"

namespace gh::test {
namespace {

TEST_P(TreeStoreTest, SetReplacesTheWholeValueAndRemoveTakesTheSubtree) {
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
TEST_P(TreeStoreTest, LargeObjectsReadAndWriteLikeSmallOnes) {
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

// Writes given in one call build on each other's rows as writes made one by one do: a parent
// replaced by a scalar and then written below again, a large object's separate scalars, a
// removal and a write below it, the root.
TEST_P(TreeStoreTest, WritesOfOneCallBuildOnEachOtherLikeWritesOneByOne) {
  using W = std::pair<std::string, std::optional<std::string>>;  // path, JSON (none: remove)
  std::string big = "{";
  for (int i = 0; i < 40; ++i)
    big += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  big += "}";
  const std::vector<std::vector<W>> cases = {
      {{"a/b/c", "1"}, {"a/b", "5"}, {"a/b/d", "2"}, {"a/e", "true"}, {"a/b/d/f", "3"}},
      {{"a", R"({"b":{"c":1},"e":2})"}, {"a/b/c", "\"x\""}, {"a/e/g", "1"}, {"a/b", {}},
       {"a/b/z", "4"}},
      {{"u", big}, {"u/k5/deeper", "1"}, {"u/k6", {}}, {"u/k7", "\"t\""}, {"u/k50", "50"},
       {"u", {}}, {"u/k1", "1"}},
      {{"stories/s1", R"({"timestamp":3,"comments":{"c":{"timestamp":1}}})"},
       {"stories/s1/timestamp", "9"}, {"stories/s2", R"({"timestamp":5})"},
       {"stories/s1/comments/c", "7"}, {"stories/s2/timestamp", {}}, {"stories/s3", "1"}},
      {{"x/y", "1"}, {"", R"({"r":{"s":1}})"}, {"r/s/t", "2"}, {"", {}}, {"q", "3"}},
  };
  auto write = [](const W& w) {
    return w.second ? BoardWrite::SetJson(P(w.first), *w.second) : BoardWrite::Remove(P(w.first));
  };
  auto state = [&] {
    return Json("") + " " + Json("stories", ByTimestamp()) + " " +
           Json("stories/s1/comments", ByTimestamp());
  };
  for (const std::vector<W>& writes : cases) {
    for (const W& w : writes) ASSERT_TRUE(store_->Apply(write(w)).ok()) << w.first;
    const std::string oneByOne = state();
    ASSERT_TRUE(store_->Apply(BoardWrite::Remove(BoardPath())).ok());
    std::vector<BoardWrite> group;
    for (const W& w : writes) group.push_back(write(w));
    for (const Status& status : store_->Apply(std::move(group))) ASSERT_TRUE(status.ok());
    Open();  // read back from the database
    EXPECT_EQ(state(), oneByOne) << writes.front().first;
    ASSERT_TRUE(store_->Apply(BoardWrite::Remove(BoardPath())).ok());
  }
}

TEST_P(TreeStoreTest, BadWritesAreRefusedAndChangeNothing) {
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
TEST_P(TreeStoreTest, OrderByChildFollowsTheTypeOrderThenKeys) {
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

TEST_P(TreeStoreTest, LimitsAndInclusiveBoundsOnIndexedAndScannedChildren) {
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
    std::string startAtKey = {}, endAtKey = {};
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
      // A key breaks ties among equal values: the bound is a position, not a value.
      {20, {}, 2, false, {"k3", "k4"}, "k3"},
      {20, {}, 10, false, {"k2", "k3", "k4", "k5"}, "k2"},
      {20, {}, 10, false, {"k4", "k5"}, "k4"},  // past every child of that value
      {10, {}, 2, false, {"k2", "k3"}, "k2"},   // no child of value 10 from key k2 on
      {{}, 20, 2, true, {"k1", "k2"}, {}, "k2"},
      {{}, 20, 15, true, {"k1", "k2", "k3"}, {}, "k3"},
      {{}, 20, 15, true, {"k1"}, {}, "k1"},
      {20, 20, 0, false, {"k3"}, "k3", "k3"},
  };
  for (const char* parent : {"stories", "plain", "stories/s/comments"}) {
    for (const auto& [key, ts] : children) {
      SetJson(std::string(parent) + "/" + key, R"({"timestamp":)" + std::to_string(ts) + "}");
    }
    for (const Case& c : cases) {
      QueryOptions options = ByTimestamp(c.limit, c.last);
      if (c.startAt) options.startAt = TreeValue::Real(*c.startAt);
      if (c.endAt) options.endAt = TreeValue::Integer(static_cast<int64_t>(*c.endAt));
      options.startAtKey = c.startAtKey;
      options.endAtKey = c.endAtKey;
      EXPECT_EQ(Keys(parent, options), c.keys)
          << parent << " limit " << c.limit << " keys " << c.startAtKey << "/" << c.endAtKey;
    }
  }
  EXPECT_EQ(Json("empty", ByTimestamp(10)), "null");
  EXPECT_EQ(Json("stories/nothing/comments", ByTimestamp(15, true)), "null");
  // A query returns whole children.
  EXPECT_EQ(Json("plain", ByTimestamp(1)), R"({"k1":{"timestamp":10}})");
}

// An indexed query's children come whole, also with the rows of children it did not ask for
// between them (few, or too many to read past) and with children held in the parent's row.
TEST_P(TreeStoreTest, IndexedChildrenComeWholeWhereverTheirRowsLie) {
  std::vector<BoardWrite> writes;
  auto add = [&](const std::string& key, const std::string& json) {
    writes.push_back(BoardWrite::SetJson(P("stories/" + key), json));
  };
  for (int i = 0; i < 100; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "c%03d", i);
    const int timestamp = i % 2 == 0 ? i : 1000 + i;  // the odd ones sort after every even one
    std::string json = R"({"title":"t)" + std::to_string(i) +
                       R"(","timestamp":)" + std::to_string(timestamp);
    if (i % 5 == 0) json += R"(,"comments":{"x":{"body":"b","timestamp":1},"y":{"n":2}})";
    add(key, json + "}");
  }
  add("a", R"({"timestamp":-2,"comments":{"x":{"body":"first"}}})");
  add("z", R"({"timestamp":-1})");
  add("b", "3");  // a scalar child: in the parent's row, ranked before every object
  for (const Status& status : store_->Apply(std::move(writes))) ASSERT_TRUE(status.ok());

  struct Case {
    size_t limit;
    bool last;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {1, false, {"b"}},
      {4, false, {"b", "a", "z", "c000"}},  // a and z: 100 children between them
      {9, true, {"c083", "c085", "c087", "c089", "c091", "c093", "c095", "c097", "c099"}},
  };
  for (const Case& c : cases) {
    Result<TreeValue> value = store_->Read(P("stories"), ByTimestamp(c.limit, c.last));
    ASSERT_TRUE(value.ok()) << value.message();
    std::vector<std::string> keys;
    for (const TreeMember& member : value->members()) {
      keys.push_back(member.key);
      EXPECT_EQ(member.value.ToJson(), Json("stories/" + member.key)) << member.key;
    }
    EXPECT_EQ(keys, c.keys) << "limit " << c.limit;
  }
  // Ten of the even ones, with the odd ones' rows between them.
  Result<TreeValue> evens = store_->Read(P("stories"), [] {
    QueryOptions options = ByTimestamp(10);
    options.startAt = TreeValue::Integer(0);
    return options;
  }());
  ASSERT_TRUE(evens.ok()) << evens.message();
  ASSERT_EQ(evens->members().size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const TreeMember& member = evens->members()[i];
    char key[8];
    std::snprintf(key, sizeof key, "c%03zu", i * 2);
    EXPECT_EQ(member.key, key);
    EXPECT_EQ(member.value.ToJson(), Json("stories/" + member.key)) << member.key;
  }
  EXPECT_EQ(evens->members()[5].value.ToJson(),
            R"({"comments":{"x":{"body":"b","timestamp":1},"y":{"n":2}},"timestamp":10,"title":"t10"})");
}

// Readers of one store share the answers of views at the same log position: after each write,
// by this store or by another on the same database, every reader must answer as the store does.
TEST_P(TreeStoreTest, ReadersSharingAnswersSeeEveryWriteOfEveryConnection) {
  Result<std::unique_ptr<TreeStore>> other = OpenStore(StoreOptions());
  ASSERT_TRUE(other.ok()) << other.message();
  Result<std::unique_ptr<TreeReader>> first = store_->OpenReader();
  Result<std::unique_ptr<TreeReader>> second = store_->OpenReader();
  ASSERT_TRUE(first.ok() && second.ok());
  QueryOptions fromTwo = ByTimestamp(2);
  fromTwo.startAt = TreeValue::Integer(2);
  QueryOptions fromTwoReal = fromTwo;
  fromTwoReal.startAt = TreeValue::Real(2.5);
  const QueryOptions questions[] = {ByTimestamp(2), ByTimestamp(2, true), fromTwo, fromTwoReal,
                                    QueryOptions()};
  // What a view reads: each question of stories, then the children a and b of stories.
  auto viewOf = [&](TreeReader& reader) {
    std::string seen;
    Result<TreeValue> done = reader.ReadTogether(
        [&](const TreeReader::Reads& read, const ObjectChildrenReader& children) {
          for (const QueryOptions& question : questions) {
            Result<TreeValue> value = read(P("stories"), question);
            if (!value) return value;
            seen += value->ToJson() + "\n";
          }
          Result<std::vector<TreeValue>> pair = children(P("stories"), {"a", "b"});
          if (!pair) return Result<TreeValue>(pair.error());
          for (const TreeValue& child : *pair) seen += child.ToJson() + "\n";
          return Result<TreeValue>(TreeValue());
        });
    EXPECT_TRUE(done.ok()) << done.message();
    return seen;
  };
  auto storeView = [&] {
    std::string seen;
    for (const QueryOptions& question : questions) seen += Json("stories", question) + "\n";
    return seen + Json("stories/a") + "\n" + Json("stories/b") + "\n";
  };
  struct Step {
    bool byOther;
    const char* path;
    const char* json;
  };
  const Step steps[] = {
      {false, "stories/a", R"({"timestamp":1,"title":"A"})"},
      {false, "stories/b", R"({"timestamp":3})"},
      {true, "stories/c", R"({"timestamp":2})"},  // another connection's write
      {true, "stories/a/title", R"("A again")"},
      {false, "stories/b/timestamp", "0"},
      {true, "stories/b", "null"},
  };
  for (const Step& step : steps) {
    SetJsonOn(step.byOther ? **other : *store_, step.path, step.json);
    const std::string expected = storeView();
    EXPECT_EQ(viewOf(**first), expected) << "after " << step.path;
    EXPECT_EQ(viewOf(**second), expected) << "after " << step.path;
    EXPECT_EQ(viewOf(**first), expected) << "after " << step.path;
  }
}

TEST_P(TreeStoreTest, IndexFollowsEveryKindOfChange) {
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

TEST_P(TreeStoreTest, EverythingAcknowledgedIsThereAfterReopening) {
  SetJson("stories/k1",
          R"({"title":"T","timestamp":1,"comments":{"c":{"body":"hi","timestamp":4}}})");
  SetJson("users/u/username", "\"name\"");
  Open();
  EXPECT_EQ(Json("stories/k1/comments/c/body"), R"("hi")");
  EXPECT_EQ(Json("users/u"), R"({"username":"name"})");
  EXPECT_EQ(Keys("stories", ByTimestamp(10)), (std::vector<std::string>{"k1"}));
}

// What listeners hear, kept under a lock: they run on the store's delivery thread.
class Heard {
 public:
  std::function<void(const TreeChange&)> Listener() {
    return [this](const TreeChange& change) {
      std::lock_guard lock(mutex_);
      changes_.push_back(change);
    };
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const TreeChange& change : changes_) paths.push_back(change.path.ToString());
    return paths;
  }
  std::vector<int64_t> Positions() {
    std::lock_guard lock(mutex_);
    std::vector<int64_t> positions;
    for (const TreeChange& change : changes_) positions.push_back(change.position);
    return positions;
  }
  // The values the changes came with, as JSON ("unread" when there was none).
  std::vector<std::string> Values() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> values;
    for (const TreeChange& change : changes_)
      values.push_back(change.value ? change.value->ToJson() : "unread");
    return values;
  }

 private:
  std::mutex mutex_;
  std::vector<TreeChange> changes_;
};

TEST_P(TreeStoreTest, ListenersHearChangesAtAboveAndBelowTheirPathInLogOrder) {
  Heard heard;
  int id = store_->Subscribe(P("stories/a"), heard.Listener());
  SetJson("stories/a/title", "\"t\"");
  SetJson("stories", R"({"b":1})");
  SetJson("stories/b", "2");  // beside: not heard
  ASSERT_TRUE(store_->AwaitListeners());
  store_->Unsubscribe(id);
  SetJson("stories/a", "3");
  ASSERT_TRUE(store_->AwaitListeners());
  EXPECT_EQ(heard.Paths(), (std::vector<std::string>{"stories/a/title", "stories"}));
  EXPECT_EQ(heard.Positions(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(*store_->LastPosition(), 4);

  // A refused write and a refused batch log nothing.
  EXPECT_FALSE(store_->Apply(BoardWrite::SetJson(P("x"), "[1]")).ok());
  EXPECT_EQ(*store_->LastPosition(), 4);
}

// The log lets a reader resume after a position: ChangesAfter gives what it missed, and a store
// reopened with deliverAfter hands its listeners the changes made while it was closed.
TEST_P(TreeStoreTest, ChangesAfterAPositionResumeWithoutAGap) {
  static constexpr const char* ODD_KEY = "stories/\"a\\b\",{c} ночь";
  SetJson("stories/a", "1");
  const int64_t seen = *store_->LastPosition();
  store_.reset();
  {
    auto writer = OpenStore(StoreOptions());
    ASSERT_TRUE(writer.ok()) << writer.message();
    std::vector<BoardWrite> batch;
    batch.push_back(BoardWrite::SetJson(P("stories/b"), "2"));
    batch.push_back(BoardWrite::Remove(P("stories/a")));
    batch.push_back(BoardWrite::SetJson(P(ODD_KEY), "4"));  // logged as written, quotes and all
    for (const Status& done : (*writer)->Apply(std::move(batch))) ASSERT_TRUE(done.ok());
    SetJsonOn(**writer, "users/u", "3");
  }
  Heard heard;  // outlives the store that calls it
  TreeStore::Options options = StoreOptions();
  options.deliverAfter = seen;
  auto resumed = OpenStore(options);
  ASSERT_TRUE(resumed.ok()) << resumed.message();
  (*resumed)->Subscribe(P("stories"), heard.Listener());
  ASSERT_TRUE((*resumed)->AwaitListeners());
  EXPECT_EQ(heard.Paths(), (std::vector<std::string>{"stories/b", "stories/a", ODD_KEY}));
  EXPECT_EQ(heard.Positions(), (std::vector<int64_t>{seen + 1, seen + 2, seen + 3}));
  // Each with the value at its path once it committed: the set one, and null for the removal.
  EXPECT_EQ(heard.Values(), (std::vector<std::string>{"2", "null", "4"}));

  Result<std::vector<TreeChange>> after = (*resumed)->ChangesAfter(seen + 1);
  ASSERT_TRUE(after.ok()) << after.message();
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ((*after)[0].path.ToString(), "stories/a");
  EXPECT_EQ((*after)[1].path.ToString(), ODD_KEY);
  EXPECT_EQ((*after)[2].position, seen + 4);
  EXPECT_TRUE((*resumed)->ChangesAfter(seen + 4)->empty());
}

}  // namespace
}  // namespace gh::test
