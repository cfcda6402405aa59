// PostgresTreeEngine: the tree store's rows in a PostgreSQL database, so that several processes
// (on several machines) serve one board. Same rows as SqliteTreeEngine, in bytea columns so
// that order is byte order whatever the database's collation.
//
// - Writers take turns through a lock on the change log's head row, taken at Begin(Write) and
//   held to the commit: a write sees every write committed before it, and log positions are
//   committed in order, so a reader that reads "after position p" never skips one.
// - Each commit with changes sends a notification (empty payload: the log holds the changes);
//   WaitForChanges listens for it.
// - Reads run in a read-only repeatable-read transaction: one consistent view.
// - The schema carries its version (table board_schema) and is brought up to date in place at
//   Open, one process at a time; a database from a newer program is refused.
// - A lost connection fails the call in progress; the next Begin or WaitForChanges connects
//   again. A commit whose answer was lost is reported as failed (it may have been kept). Once a
//   transaction's connection is lost, every later call in it (and its Commit) fails as
//   Unavailable until the next Begin: nothing runs outside the transaction it belongs to.
// - The connection string's password never appears in messages or the log.
//
// Threads: as TreeEngine (one thread at a time).
#pragma once

#include <memory>
#include <string>

#include "board/TreeEngine.h"

namespace gh {

class PostgresTreeEngine : public TreeEngine {
 public:
  // url: a libpq connection string or postgresql:// URL. Fails with a message (without the
  // password) when the database cannot be reached or its schema cannot be brought up to date.
  static Result<std::unique_ptr<PostgresTreeEngine>> Open(const std::string& url);
  ~PostgresTreeEngine() override;

  Status Begin(Access access) override;
  Status Commit() override;
  void Rollback() override;
  Result<std::string> GetRow(std::string_view path) override;
  Status PutRow(std::string_view path, std::string_view members) override;
  Status DeleteRow(std::string_view path) override;
  Status DeleteRange(std::string_view from, std::string_view to) override;
  Result<bool> AnyInRange(std::string_view from, std::string_view to) override;
  Status ScanRange(std::string_view from, std::string_view to, const RowVisitor& visit) override;
  Status IndexInsert(int64_t index, std::string_view parent, std::string_view rank,
                     std::string_view key) override;
  Status IndexDelete(int64_t index, std::string_view parent, std::string_view rank,
                     std::string_view key) override;
  Status IndexDeleteParents(int64_t index, std::string_view from, std::string_view to) override;
  Result<std::vector<std::string>> IndexKeys(int64_t index, std::string_view parent,
                                             std::string_view low, std::string_view lowKey,
                                             std::string_view high, std::string_view highKey,
                                             size_t limit, bool descending) override;
  Result<std::optional<int64_t>> FindIndex(const std::string& description) override;
  Result<int64_t> AddIndex(const std::string& description) override;
  Result<int64_t> AppendChanges(const std::vector<std::string>& paths) override;
  Result<int64_t> LastPosition() override;
  Result<int64_t> FirstKeptPosition() override;
  Result<std::vector<LoggedChange>> ChangesAfter(int64_t position, size_t limit) override;
  Status WaitForChanges(int wakeFd, int timeoutMs) override;
  Result<std::unique_ptr<TreeEngine>> OpenAnother() override;
  std::string Describe() const override;

  struct Session;  // the connection and the transaction in progress (pqxx stays in the .cpp)
  // Internal: use Open.
  PostgresTreeEngine(std::string url, std::unique_ptr<Session> session);

 private:
  std::string url_;
  std::unique_ptr<Session> session_;
};

}  // namespace gh
