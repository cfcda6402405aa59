// StorageEngines: opens the storage engine for where a store's data lives, an SQLite file or a
// PostgreSQL database, for those that let their user choose (the server, by --postgres, and
// the tests). The app's embedded board keeps SQLite files and does not link this; with a build
// made without the PostgreSQL engines (GHOSTHUNT_POSTGRES=OFF), a PostgreSQL location is
// refused with ErrorCode::Invalid and a message that says so, and nothing is made in its place.
//
// Failures are the engines' (a damaged file with its path, a database out of reach without its
// password). Plain functions; any thread.
#pragma once

#include <memory>
#include <string>

#include "board/AccountEngine.h"
#include "board/AccountStore.h"
#include "board/Board.h"
#include "board/SqliteConnection.h"
#include "board/TreeEngine.h"
#include "board/TreeStore.h"

namespace gh {

// Where a store's data lives.
struct StoreLocation {
  std::string filePath;     // the SQLite file, when postgresUrl is empty
  std::string postgresUrl;  // set: this PostgreSQL database (libpq string or postgresql:// URL)
  // The SQLite file: also run the page-level check at open (reads the whole file), and how long
  // a statement waits for another connection's lock.
  bool checkWholeFile = false;
  int busyTimeoutMs = SqliteConnection::BUSY_TIMEOUT_MS;
};

class StorageEngines {
 public:
  static Result<std::unique_ptr<TreeEngine>> OpenTree(const StoreLocation& where);
  static Result<std::unique_ptr<AccountEngine>> OpenAccounts(const StoreLocation& where);

  // The stores on the engine at where (TreeStore::Open, AccountStore::Open).
  static Result<std::unique_ptr<TreeStore>> OpenTreeStore(const StoreLocation& where,
                                                          TreeStore::Options options);
  static Result<std::unique_ptr<AccountStore>> OpenAccountStore(const StoreLocation& where,
                                                                AccountStore::Options options);

  // The board: with postgresUrl, its tree and accounts in that database; otherwise the SQLite
  // files of options.dataDir (Board::Open).
  static Result<std::unique_ptr<Board>> OpenBoard(Board::Options options,
                                                  const std::string& postgresUrl);
};

}  // namespace gh
