// Accounts, sessions and throttling, run on every storage engine with a clock the test moves:
// each engine's test program instantiates the suite with its AccountEngineCase.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "board/AccountStore.h"
#include "board/server/StorageEngines.h"
#include "tests/board/BoardTestSupport.h"

namespace gh::test {

struct AccountEngineCase {
  std::string name;
  // A connection URL to a fresh PostgreSQL database, or empty for an SQLite file.
  std::function<std::string()> makeDatabase;
  // Every text the engine stored at the location for its accounts and sessions (to look for secrets
  // kept in the clear): ids, addresses, hashes, and session token hashes in hex.
  std::function<std::string(const StoreLocation&)> storedText;
};

class AccountStoreTest : public ::testing::TestWithParam<AccountEngineCase> {
 protected:
  void SetUp() override {
    where_.filePath = dir_.File("accounts.db");
    where_.postgresUrl = GetParam().makeDatabase();
    UseTestPasswordCost(options_);
    options_.nowMs = [this] { return now_; };
    auto opened = StorageEngines::OpenAccountStore(where_, options_);
    ASSERT_TRUE(opened.ok()) << opened.message();
    accounts_ = std::move(opened).value();
  }

  std::string StoredText() { return GetParam().storedText(where_); }

  TempDir dir_;
  StoreLocation where_;
  AccountStore::Options options_;
  int64_t now_ = 1700000000000;
  std::unique_ptr<AccountStore> accounts_;
};

}  // namespace gh::test
