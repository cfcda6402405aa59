// SqliteTreeEngine: the tree store's rows in one SQLite file (WAL journal, synchronous=FULL, so
// a committed write is on disk). The schema carries its version in the file (user_version) and
// is brought up to date in place when the file is opened; a file from a newer program is
// refused. A file that is not an SQLite database, or is damaged, is reported with its path and
// left as it is.
//
// Threads: as TreeEngine (one thread at a time).
#pragma once

#include <memory>
#include <string>

#include "board/SqliteConnection.h"
#include "board/TreeEngine.h"

namespace gh {

class SqliteTreeEngine : public TreeEngine {
 public:
  // Opens or creates the file. checkWholeFile also runs SQLite's page check (reads every page).
  // Statements wait up to busyTimeoutMs for another connection's lock.
  static Result<std::unique_ptr<SqliteTreeEngine>> Open(const std::string& path,
                                                        bool checkWholeFile, int busyTimeoutMs);
  ~SqliteTreeEngine() override;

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
  std::string Describe() const override { return db_->path(); }

  // Internal: use Open.
  explicit SqliteTreeEngine(std::unique_ptr<SqliteConnection> db);

 private:
  struct Statements;
  Status Prepare();
  Status Upgrade();

  std::unique_ptr<SqliteConnection> db_;
  std::unique_ptr<Statements> statements_;
};

}  // namespace gh
