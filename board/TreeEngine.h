// TreeEngine: the storage under the tree store, one database connection. TreeStore keeps the
// tree's meaning (paths, members, order keys, index upkeep, checks) and asks an engine only for
// rows: nodes keyed by encoded path, index rows keyed by (index, parent, rank, key), the list of
// declared indexes and the change log. Paths, ranks and keys are byte strings compared by their
// bytes; every value reaches the database as a bound parameter.
//
// Change log: every committed write leaves one row per changed path, numbered by a position
// that grows by one per change in commit order (positions start at 1). The log keeps at least
// the latest CHANGES_KEPT positions; older ones are trimmed.
//
// Transactions: Begin(Write) takes the database's one writer lock (writers in every process
// take turns); Begin(Read) gives a consistent view for several reads. Calls other than Begin,
// Commit, Rollback, ChangesAfter, LastPosition and WaitForChanges must be inside a transaction.
//
// Failures are Results; nothing throws. A lost connection fails the call in progress and is
// opened again by the next Begin (engines that have connections).
//
// Not thread-safe: one thread at a time per engine (TreeStore holds a lock around it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

struct LoggedChange {
  int64_t position = 0;
  std::string path;  // BoardPath text
};

class TreeEngine {
 public:
  static constexpr int64_t CHANGES_KEPT = 100000;

  enum class Access { Read, Write };
  using RowVisitor = std::function<Status(std::string_view path, std::string_view members)>;

  virtual ~TreeEngine() = default;

  virtual Status Begin(Access access) = 0;
  virtual Status Commit() = 0;
  virtual void Rollback() = 0;

  // Nodes. GetRow gives the members of the row at path, or an empty string when there is none.
  virtual Result<std::string> GetRow(std::string_view path) = 0;
  virtual Status PutRow(std::string_view path, std::string_view members) = 0;
  virtual Status DeleteRow(std::string_view path) = 0;
  // Ranges are [from, to) in byte order; ScanRange visits rows in path order and stops at the
  // first failure of the visitor, returning it.
  virtual Status DeleteRange(std::string_view from, std::string_view to) = 0;
  virtual Result<bool> AnyInRange(std::string_view from, std::string_view to) = 0;
  virtual Status ScanRange(std::string_view from, std::string_view to, const RowVisitor& visit) = 0;

  // Index rows.
  virtual Status IndexInsert(int64_t index, std::string_view parent, std::string_view rank,
                             std::string_view key) = 0;
  virtual Status IndexDelete(int64_t index, std::string_view parent, std::string_view rank,
                             std::string_view key) = 0;
  virtual Status IndexDeleteParents(int64_t index, std::string_view from, std::string_view to) = 0;
  // Keys of the children of parent with (low, lowKey) <= (rank, key) <= (high, highKey),
  // ordered by (rank, key), ascending or descending, at most limit of them (0: all). An empty
  // lowKey and a highKey of "\xFF" (above every key) bound by rank alone.
  virtual Result<std::vector<std::string>> IndexKeys(int64_t index, std::string_view parent,
                                                     std::string_view low, std::string_view lowKey,
                                                     std::string_view high,
                                                     std::string_view highKey, size_t limit,
                                                     bool descending) = 0;

  // Declared indexes by their description: the stored id, or none when new to this database.
  virtual Result<std::optional<int64_t>> FindIndex(const std::string& description) = 0;
  // Records a new index (inside a write transaction) and gives its id.
  virtual Result<int64_t> AddIndex(const std::string& description) = 0;

  // Change log. AppendChanges (inside a write transaction, as its last step) logs the paths in
  // order and gives the position of the first; the rows become visible at commit.
  virtual Result<int64_t> AppendChanges(const std::vector<std::string>& paths) = 0;
  // The position of the latest committed change (0 when there has been none).
  virtual Result<int64_t> LastPosition() = 0;
  // The oldest position still in the log (LastPosition() + 1 when the log is empty).
  virtual Result<int64_t> FirstKeptPosition() = 0;
  // Committed changes after position, in position order, at most limit of them.
  virtual Result<std::vector<LoggedChange>> ChangesAfter(int64_t position, size_t limit) = 0;
  // Returns when another connection may have committed changes, when wakeFd becomes readable,
  // or after timeoutMs. Fails when the wait could not be set up (the caller retries later).
  virtual Status WaitForChanges(int wakeFd, int timeoutMs) = 0;

  // A second connection to the same database, for a thread of its own.
  virtual Result<std::unique_ptr<TreeEngine>> OpenAnother() = 0;

  // What the engine stores into, for messages: a file path, or a database without its password.
  virtual std::string Describe() const = 0;
};

}  // namespace gh
