// The tree store's behaviour, run on every storage engine: each engine's test program
// instantiates the suite with its StoreEngine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/AccessRules.h"
#include "board/server/StorageEngines.h"
#include "board/TreeStore.h"
#include "tests/board/BoardTestSupport.h"

namespace gh::test {

struct StoreEngine {
  std::string name;
  // A connection URL to a fresh PostgreSQL database, or empty for an SQLite file.
  std::function<std::string()> makeDatabase;
};

// A text that does not parse is recorded as a non-fatal failure and the default path is returned,
// so the test runs on. Use it for paths that must be valid; a test of bad paths has to ask
// BoardPath::Parse itself.
inline BoardPath P(const std::string& text) {
  Result<BoardPath> path = BoardPath::Parse(text);
  EXPECT_TRUE(path.ok()) << text;
  return path.ok() ? *path : BoardPath();
}

class TreeStoreTest : public ::testing::TestWithParam<StoreEngine> {
 protected:
  // The database is made once per test and its address kept, so another Open() in the same test
  // reaches the same data.
  void SetUp() override {
    database_ = GetParam().makeDatabase();
    Open();
  }

  StoreLocation Location() const {
    StoreLocation where;
    where.filePath = dir_.File("board.db");
    where.postgresUrl = database_;
    return where;
  }

  TreeStore::Options StoreOptions() const {
    TreeStore::Options options;
    options.indexes = AccessRules::Default().indexes();
    return options;
  }

  Result<std::unique_ptr<TreeStore>> OpenStore(TreeStore::Options options) const {
    return StorageEngines::OpenTreeStore(Location(), std::move(options));
  }

  // The old store is released before the new one opens, so the two do not hold the database at
  // once. If opening fails, the ASSERT leaves only this function and store_ stays null.
  void Open() {
    store_.reset();
    Result<std::unique_ptr<TreeStore>> opened = OpenStore(StoreOptions());
    ASSERT_TRUE(opened.ok()) << opened.message();
    store_ = std::move(opened).value();
  }

  void SetJson(const std::string& path, const std::string& json) { SetJsonOn(*store_, path, json); }
  // Takes the store as a parameter so that a test can write through one other than store_. A
  // failed ASSERT ends this helper, not the test that called it.
  static void SetJsonOn(TreeStore& store, const std::string& path, const std::string& json) {
    Status done = store.Apply(BoardWrite::SetJson(P(path), json));
    ASSERT_TRUE(done.ok()) << path << ": " << done.message();
  }

  std::string Json(const std::string& path, const QueryOptions& options = {}) {
    Result<TreeValue> value = store_->Read(P(path), options);
    EXPECT_TRUE(value.ok()) << value.message();
    return value.ok() ? value->ToJson() : "";
  }

  // Keys come back in the order the store lists the members, so a test can check sorting and
  // limits as well as content.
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

  // Declared before store_ and so destroyed after it: the store is closed before its directory
  // goes.
  test::TempDir dir_;
  std::string database_;  // empty for SQLite
  std::unique_ptr<TreeStore> store_;
};

}  // namespace gh::test
