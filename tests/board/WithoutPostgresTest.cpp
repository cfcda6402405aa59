// A build without the PostgreSQL engines: a PostgreSQL address is refused with an error that
// says so, by both stores, and nothing is made in its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "board/server/StorageEngines.h"
#include "platform/board/ErrorCode.h"

namespace gh::test {
namespace {

TEST(WithoutPostgresTest, BothStoresRefuseAPostgresAddressSayingTheBuildHasNone) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gh-no-postgres-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  StoreLocation tree;
  tree.filePath = (dir / "board.db").string();
  tree.postgresUrl = "postgresql://board@localhost/board";
  auto treeStore = StorageEngines::OpenTreeStore(tree, {});
  ASSERT_FALSE(treeStore.ok());
  EXPECT_EQ(treeStore.code(), ErrorCode::Invalid);
  EXPECT_NE(treeStore.message().find("without PostgreSQL"), std::string::npos) << treeStore.message();
  StoreLocation accounts;
  accounts.filePath = (dir / "accounts.db").string();
  accounts.postgresUrl = tree.postgresUrl;
  auto accountStore = StorageEngines::OpenAccountStore(accounts, {});
  ASSERT_FALSE(accountStore.ok());
  EXPECT_EQ(accountStore.code(), ErrorCode::Invalid);
  EXPECT_NE(accountStore.message().find("without"), std::string::npos) << accountStore.message();
  EXPECT_FALSE(std::filesystem::exists(tree.filePath));
  EXPECT_FALSE(std::filesystem::exists(accounts.filePath));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gh::test
