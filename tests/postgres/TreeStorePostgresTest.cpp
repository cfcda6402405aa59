// The tree store suite on PostgreSQL, and what only a database server has: a schema from a
// newer program refused, a connection string's password kept out of messages, and a
// connection lost in the middle of a write.
#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include "board/postgres/PostgresUrl.h"
#include "platform/board/ErrorCode.h"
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

// The database drops the store's connection while a guard reads in the middle of a write of
// three: the whole write fails as one that may be tried again, and nothing of it is kept (the
// writes after the guard must not run on a new connection outside the transaction).
TEST(PostgresTreeStoreTest, AConnectionLostInAWriteKeepsNothingOfIt) {
  const std::string url = TestPostgres::Get().FreshDatabase();
  StoreLocation where;
  where.postgresUrl = url;
  auto store = StorageEngines::OpenTreeStore(where, {});
  ASSERT_TRUE(store.ok()) << store.message();
  std::vector<BoardWrite> writes;
  for (const char* key : {"a", "b", "c"})
    writes.push_back(BoardWrite::Set(P(std::string("lost/") + key), TreeValue::Integer(1)));
  auto guard = [&](size_t index, const BoardPath& path, TreeValue&,
                   const TreeStore::CurrentReader& current) -> Status {
    if (index != 0) return Ok();
    pqxx::connection admin(url);
    pqxx::nontransaction(admin).exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    Result<TreeValue> read = current(path);
    if (!read) return read.error();
    return Ok();
  };
  const std::vector<Status> results = (*store)->Apply(writes, guard);
  ASSERT_EQ(results.size(), writes.size());
  for (const Status& result : results) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::Unavailable) << result.message();
  }
  Result<TreeValue> kept = (*store)->Read(P("lost"));
  ASSERT_TRUE(kept.ok()) << kept.message();
  EXPECT_TRUE(kept->IsNull());
}

}  // namespace
}  // namespace test
}  // namespace gh
