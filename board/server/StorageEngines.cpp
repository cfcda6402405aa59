/*
 * Chooses between SQLite and PostgreSQL by one rule: a non-empty postgresUrl means PostgreSQL.
 * OpenTree and OpenAccounts make the bare engines, and the store functions wrap those in a
 * TreeStore or AccountStore that takes ownership. OpenBoard leaves SQLite to Board::Open and
 * supplies both engines itself for PostgreSQL. An error from any step is passed up unchanged.
 */
#include "board/server/StorageEngines.h"

#include "board/SqliteAccountEngine.h"
#include "board/SqliteTreeEngine.h"
#include "platform/board/ErrorCode.h"
#if GHOSTHUNT_WITH_POSTGRES
#include "board/postgres/PostgresAccountEngine.h"
#include "board/postgres/PostgresTreeEngine.h"
#endif

namespace gh {
namespace {

// An engine just opened, as the interface its store takes.
template <class Base, class Engine>
Result<std::unique_ptr<Base>> AsEngine(Result<std::unique_ptr<Engine>> opened) {
  // On success, ownership moves from the concrete pointer to one of the base type, so Engine must
  // derive from Base.
  if (!opened) return opened.error();
  return std::unique_ptr<Base>(std::move(opened).value());
}

}  // namespace

Result<std::unique_ptr<TreeEngine>> StorageEngines::OpenTree(const StoreLocation& where) {
  // The URL wins: with both set, filePath and the other SQLite settings are ignored.
  if (where.postgresUrl.empty()) {
    return AsEngine<TreeEngine>(
        SqliteTreeEngine::Open(where.filePath, where.checkWholeFile, where.busyTimeoutMs));
  }
#if GHOSTHUNT_WITH_POSTGRES
  return AsEngine<TreeEngine>(PostgresTreeEngine::Open(where.postgresUrl));
#else
  return Error{"This build was made without PostgreSQL support: the board can be kept in "
               "SQLite only (leave out --postgres).", ErrorCode::Invalid};
#endif
}

Result<std::unique_ptr<AccountEngine>> StorageEngines::OpenAccounts(const StoreLocation& where) {
  if (where.postgresUrl.empty()) {
    // checkWholeFile is not passed on here; it affects the tree's file alone.
    return AsEngine<AccountEngine>(SqliteAccountEngine::Open(where.filePath, where.busyTimeoutMs));
  }
#if GHOSTHUNT_WITH_POSTGRES
  return AsEngine<AccountEngine>(PostgresAccountEngine::Open(where.postgresUrl));
#else
  return Error{"Accounts cannot be kept in PostgreSQL by this build, which was made without "
               "it; they are kept in SQLite when --postgres is left out.", ErrorCode::Invalid};
#endif
}

Result<std::unique_ptr<TreeStore>> StorageEngines::OpenTreeStore(const StoreLocation& where,
                                                                 TreeStore::Options options) {
  Result<std::unique_ptr<TreeEngine>> engine = OpenTree(where);
  if (!engine) return engine.error();
  // The engine is moved into the store, so the caller holds a single object that owns the rest.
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
  // The callback captures postgresUrl by reference, so Board::Open has to call it before OpenBoard
  // returns, not keep it for later.
  return Board::Open(std::move(options), [&]() -> Result<Board::Engines> {
    // The same location serves both engines, so the tree and the accounts share one database.
    StoreLocation where;
    where.postgresUrl = postgresUrl;
    Result<std::unique_ptr<TreeEngine>> tree = OpenTree(where);
    if (!tree) return tree.error();
    Result<std::unique_ptr<AccountEngine>> accounts = OpenAccounts(where);
    // If the accounts fail to open, returning here also destroys the tree engine already opened,
    // so the board gets both engines or neither.
    if (!accounts) return accounts.error();
    return Board::Engines{std::move(tree).value(), std::move(accounts).value()};
  });
}

}  // namespace gh
