// TreeStore: the board's JSON tree, kept in one SQLite file.
//
// Layout. Table `nodes` holds one row per object that has scalar children: the object's path
// (TreeCodec::EncodePath) and up to 32 of those children (TreeCodec::EncodeMembers). Further
// scalar children, past 32, get a row each at their own path, holding one member with the empty
// key (the node's own value), so a write into a large object touches one small row. Children
// that are objects have rows of their own, so a subtree is one range scan over `nodes`. Table
// `child_order` holds, for each declared index, one row per child of each matching parent:
// (index, parent path, order key of the child's order-by value, child key); an ordered query on
// a declared index reads only the index rows and the rows of the children it returns.
//
// Durability. WAL journal with synchronous=FULL: when Apply returns success for a write, the
// write is on disk and survives a crash of the process or the machine.
//
// Validation. Every write is checked before anything changes: JSON text is parsed and checked
// (JsonCodec), nesting stays within 31 keys, numbers are finite. A refused write changes nothing.
//
// A damaged file (not a database, or unreadable) is reported by Open with its path; the file is
// never replaced or repaired.
//
// Threads: all functions may be called from any thread; calls are serialized on one connection.
// Change listeners run on the thread whose write caused the change, after the write is durable,
// outside the store's lock (they may read and write the store).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/SqliteConnection.h"
#include "platform/board/BoardPath.h"
#include "platform/board/BoardWrite.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

// A declared index: the children of every node matching `parent` (nullopt matches any one key),
// ordered by their child at `orderBy`.
struct DeclaredIndex {
  std::vector<std::optional<std::string>> parent;
  BoardPath orderBy;
  std::string Describe() const;  // "stories/*/comments by timestamp"
};

struct TreeChange {
  BoardPath path;  // the path that was set or removed
};

class TreeStore {
 public:
  struct Options {
    std::string filePath;
    std::vector<DeclaredIndex> indexes;
    // Also run SQLite's page-level check at open (reads the whole file).
    bool checkWholeFile = false;
  };

  // Reads the value at a path in the store, as it stands inside the current write.
  using CurrentReader = std::function<Result<TreeValue>(const BoardPath&)>;
  // Called for each write inside its transaction, before it changes anything, with the path,
  // the checked new value (null for a removal) and a reader of the current tree. A failure
  // refuses that write alone.
  using Guard = std::function<Status(const BoardPath& path, const TreeValue& newValue,
                                     const CurrentReader& current)>;

  static Result<std::unique_ptr<TreeStore>> Open(Options options);
  ~TreeStore();

  // The value at path (null when nothing is there), or with options the node's children in
  // query order (QueryOptions). Fails on bad options or a database error.
  Result<TreeValue> Read(const BoardPath& path, const QueryOptions& options = {});

  // Applies the writes in order in one transaction. Returns one status per write: a write that
  // fails its checks or the guard is refused alone; a database failure refuses every write of
  // the call (none of them is kept).
  std::vector<Status> Apply(std::vector<BoardWrite> writes, const Guard& guard = {});
  Status Apply(BoardWrite write, const Guard& guard = {});

  // Calls listener after every durable write whose path is at, above or below path.
  int Subscribe(BoardPath path, std::function<void(const TreeChange&)> listener);
  // After Unsubscribe returns, the listener is not running (unless called from the listener
  // itself) and is not called again.
  void Unsubscribe(int id);

  const std::string& filePath() const { return options_.filePath; }

  // Internal: use Open.
  TreeStore(Options options, std::unique_ptr<SqliteConnection> db);

 private:
  struct Statements;
  struct IndexState {
    bool exists = false;
    std::string rank;
  };

  Status Prepare();
  Status SetUpIndexes();
  Result<TreeValue> ReadLocked(const BoardPath& path);
  Result<TreeValue> QueryLocked(const BoardPath& path, const QueryOptions& options);
  Result<TreeValue> ReadRange(const std::string& prefix);
  Result<std::vector<TreeMember>> GetRow(const std::string& encodedPath);
  Status PutRow(const std::string& encodedPath, const std::vector<TreeMember>& members);
  Result<bool> AnyRowsUnder(const std::string& prefix);
  Result<TreeValue> KindAt(const BoardPath& path);  // scalar, an empty object, or null
  Result<IndexState> ChildIndexState(size_t index, const BoardPath& child);
  Status WriteOne(const BoardPath& path, const TreeValue& value);
  Status InsertRows(std::string& encodedPath, const TreeValue& object);
  Status AddIndexRows(size_t index, std::vector<std::string>& keys, const TreeValue& value);
  Status IndexInsert(size_t index, const std::string& parent, const std::string& rank,
                     const std::string& key);
  std::optional<size_t> FindIndex(const BoardPath& parent, const std::string& orderBy) const;
  void Notify(const std::vector<BoardPath>& paths);

  Options options_;
  std::vector<int64_t> indexIds_;  // the stored id of each declared index
  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> db_;
  std::unique_ptr<Statements> statements_;
  std::set<std::string> unindexedLogged_;

  std::mutex listenersMutex_;
  std::recursive_mutex deliveryMutex_;
  int nextListenerId_ = 1;
  std::map<int, std::pair<BoardPath, std::shared_ptr<std::function<void(const TreeChange&)>>>>
      listeners_;
};

}  // namespace gh
