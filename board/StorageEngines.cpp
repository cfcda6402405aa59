/*
 * Chooses the database behind the board and the accounts: an empty postgresUrl means SQLite at the
 * given file path, anything else means PostgreSQL, where the build supports it. OpenTree and
 * OpenAccounts make that choice and return the engine as its base class. The store openers hand
 * the engine on to a store, while OpenBoard gives the board a callback that opens both. A failed
 * open is passed back as the error it came with.
 */
#include "board/StorageEngines.h"

#include "board/SqliteAccountEngine.h"
#include "board/SqliteTreeEngine.h"
#include "platform/board/ErrorCode.h"
#if GHOSTHUNT_WITH_POSTGRES
#include "board/postgres/PostgresAccountEngine.h"
#include "board/postgres/PostgresTreeEngine.h"
#endif

namespace gh {

Result<std::unique_ptr<TreeEngine>> StorageEngines::OpenTree(const StoreLocation& where) {
  if (where.postgresUrl.empty()) {
    Result<std::unique_ptr<SqliteTreeEngine>> opened =
        SqliteTreeEngine::Open(where.filePath, where.checkWholeFile, where.busyTimeoutMs);
    if (!opened) return opened.error();
    // The Result holds a pointer to the concrete engine, so it is moved out and converted to the
    // base class; TreeEngine's virtual destructor lets the owner destroy it through that base.
    return std::unique_ptr<TreeEngine>(std::move(opened).value());
  }
#if GHOSTHUNT_WITH_POSTGRES
  Result<std::unique_ptr<PostgresTreeEngine>> opened = PostgresTreeEngine::Open(where.postgresUrl);
  if (!opened) return opened.error();
  return std::unique_ptr<TreeEngine>(std::move(opened).value());
#else
  // A PostgreSQL address in a build without support is an error, not a fall back to SQLite, which
  // would put the data in another place than the one asked for.
  return Error{"This build was made without PostgreSQL support: the board can be kept in "
               "SQLite only (leave out --postgres).", ErrorCode::Invalid};
#endif
}

Result<std::unique_ptr<AccountEngine>> StorageEngines::OpenAccounts(const StoreLocation& where) {
  if (where.postgresUrl.empty()) {
    Result<std::unique_ptr<SqliteAccountEngine>> opened =
        SqliteAccountEngine::Open(where.filePath, where.busyTimeoutMs);
    if (!opened) return opened.error();
    return std::unique_ptr<AccountEngine>(std::move(opened).value());
  }
#if GHOSTHUNT_WITH_POSTGRES
  Result<std::unique_ptr<PostgresAccountEngine>> opened =
      PostgresAccountEngine::Open(where.postgresUrl);
  if (!opened) return opened.error();
  return std::unique_ptr<AccountEngine>(std::move(opened).value());
#else
  return Error{"Accounts cannot be kept in PostgreSQL by this build, which was made without "
               "it; they are kept in SQLite when --postgres is left out.", ErrorCode::Invalid};
#endif
}

Result<std::unique_ptr<TreeStore>> StorageEngines::OpenTreeStore(const StoreLocation& where,
                                                                 TreeStore::Options options) {
  Result<std::unique_ptr<TreeEngine>> engine = OpenTree(where);
  if (!engine) return engine.error();
  return TreeStore::Open(std::move(engine).value(), std::move(options));
}

Result<std::unique_ptr<AccountStore>> StorageEngines::OpenAccountStore(
    const StoreLocation& where, AccountStore::Options options) {
  Result<std::unique_ptr<AccountEngine>> engine = OpenAccounts(where);
  if (!engine) return engine.error();
  return AccountStore::Open(std::move(engine).value(), std::move(options));
}

Result<std::unique_ptr<Board>> StorageEngines::OpenBoard(Board::Options options,
                                                         const std::string& postgresUrl) {
  if (postgresUrl.empty()) return Board::Open(std::move(options));
  // Holds postgresUrl by reference, so it must not be called after the caller's string is gone.
  return Board::Open(std::move(options), [&]() -> Result<Board::Engines> {
    StoreLocation where;
    where.postgresUrl = postgresUrl;
    Result<std::unique_ptr<TreeEngine>> tree = OpenTree(where);
    if (!tree) return tree.error();
    Result<std::unique_ptr<AccountEngine>> accounts = OpenAccounts(where);
    // On failure here the tree engine opened above is destroyed with its Result.
    if (!accounts) return accounts.error();
    return Board::Engines{std::move(tree).value(), std::move(accounts).value()};
  });
}

}  // namespace gh
