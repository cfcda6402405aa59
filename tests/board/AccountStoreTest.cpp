// The accounts suite on an SQLite file.
#include <sqlite3.h>

#include "tests/board/AccountStoreSuite.h"

namespace gh::test {
namespace {

// Reads through a second connection while the store under test still has the file open. Each row's
// joined columns become one line, so a single search covers users and sessions alike, with the
// binary token hashes spelled in hex.
std::string StoredInFile(const StoreLocation& where) {
  sqlite3* db;
  sqlite3_open(where.filePath.c_str(), &db);
  std::string all;
  for (const char* sql : {"SELECT id || email || password_hash FROM users",
                          "SELECT hex(access_hash) || hex(refresh_hash) FROM sessions"}) {
    sqlite3_stmt* statement;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      all += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      all += '\n';
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return all;
}

}  // namespace

// The last argument names the instance after its case, so a failing test shows "SQLite" instead of
// a bare index.
INSTANTIATE_TEST_SUITE_P(Engines, AccountStoreTest,
                         ::testing::Values(AccountEngineCase{"SQLite", [] { return std::string(); },
                                                             StoredInFile}),
                         [](const auto& info) { return info.param.name; });

}  // namespace gh::test
