// The tree store suite on PostgreSQL, and what only a database server has: a schema from a
// newer program refused, and a connection string's password kept out of messages.
#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include "board/postgres/PostgresUrl.h"
#include "tests/board/TreeStoreSuite.h"
#include "tests/postgres/TestPostgres.h"

namespace gh {
namespace test {

INSTANTIATE_TEST_SUITE_P(Engines, TreeStoreTest,
                         ::testing::Values(StoreEngine{
                             "PostgreSQL", [] { return TestPostgres::Get().FreshDatabase(); }}),
                         [](const auto& info) { return info.param.name; });

namespace {

TEST(PostgresTreeStoreTest, ADatabaseOfANewerSchemaIsRefused) {
  const std::string url = TestPostgres::Get().FreshDatabase();
  StoreLocation where;
  where.postgresUrl = url;
  ASSERT_TRUE(StorageEngines::OpenTreeStore(where, {}).ok());
  {
    pqxx::connection connection(url);
    pqxx::nontransaction(connection).exec("UPDATE board_schema SET version = 99");
  }
  auto refused = StorageEngines::OpenTreeStore(where, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("newer"), std::string::npos) << refused.message();
}

TEST(PostgresTreeStoreTest, MessagesNeverShowThePassword) {
  struct Case {
    std::string url, shown;
  };
  const Case cases[] = {
      {"postgresql://board:s3cret@db.example/ghosthunt",
       "postgresql://board:***@db.example/ghosthunt"},
      {"postgres://board:s3cret@db/g?sslmode=require&password=s3cret",
       "postgres://board:***@db/g?sslmode=require&password=***"},
      {"postgresql://board@db/g", "postgresql://board@db/g"},
      {"host=db user=board password=s3cret dbname=g", "host=db user=board password=*** dbname=g"},
      {"host=db password = 'with space' dbname=g", "host=db password = *** dbname=g"},
  };
  for (const Case& c : cases) EXPECT_EQ(PostgresUrl::Redacted(c.url), c.shown);

  // A server that refuses the password: the message names the database, not the secret.
  StoreLocation where;
  where.postgresUrl = "postgresql://board:s3cret@127.0.0.1:1/ghosthunt?connect_timeout=2";
  auto refused = StorageEngines::OpenTreeStore(where, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message().find("s3cret"), std::string::npos) << refused.message();
  EXPECT_NE(refused.message().find("127.0.0.1"), std::string::npos) << refused.message();
}

}  // namespace
}  // namespace test
}  // namespace gh
