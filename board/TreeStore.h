// TreeStore: the board's JSON tree, kept by the storage engine it is opened on (TreeEngine): an
// SQLite file, or a PostgreSQL database shared by several processes. Whoever opens the store
// chooses the engine (the embedded board: SqliteTreeEngine; the server: StorageEngines).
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
// Durability. When Apply returns success for a write, the write is committed durably (SQLite:
// WAL with synchronous=FULL; PostgreSQL: its commit) and survives a crash of the process.
// Writers take turns, also across processes on one PostgreSQL database.
//
// Validation. Every write is checked before anything changes: JSON text is parsed and checked
// (JsonCodec), nesting stays within 31 keys, numbers are finite. A refused write changes nothing.
//
// A damaged file (not a database, or unreadable) is reported by the engine's Open with its path;
// the file is never replaced or repaired. A database made by a newer program is refused; an
// older schema is brought up to date in place (SchemaUpgrade).
//
// Changes. Each committed write is logged, in the same transaction, with its position in the
// database's change log (TreeChange::position, growing by one per change, in commit order). A
// delivery thread of this store reads the log in order and calls the listeners whose path is at,
// above or below the changed path: so listeners see every committed change of every process on
// the database, each once, in log order, shortly after its commit. With each batch of changes
// it reads the new values of their paths on its own connection, in one consistent view taken
// after they committed (never under the writers' lock, so delivery keeps up with the writes):
// TreeChange::value. A read that fails because the database is away is tried again until it
// works (delivery waits; nothing is skipped); one that keeps failing otherwise is delivered
// without a value, and the listener reads afresh what it keeps. When the log was trimmed
// past the last position delivered, they are told of the gap (TreeChange::gap) and delivery
// goes on from the oldest change kept (a PostgreSQL notification
// wakes the thread; it also looks every second, and a lost connection is opened again and read
// on from the last position delivered, so nothing is missed).
//
// Readers (OpenReader) are further connections for reads alone, without a delivery thread.
//
// Threads: all functions may be called from any thread; reads and writes are serialized on one
// connection. Change listeners run on the store's delivery thread, one at a time, outside the
// store's lock (they may read and write the store).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "board/RowCache.h"
#include "board/SharedReads.h"
#include "board/TreeEngine.h"
#include "board/TreeIndexes.h"
#include "board/TreeQuery.h"
#include "board/TreeReader.h"
#include "platform/board/BoardPath.h"
#include "platform/board/BoardWrite.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

struct TreeChange {
  BoardPath path;        // the path that was set or removed
  int64_t position = 0;  // the change's place in the database's change log
  // The log no longer held the changes before position when delivery reached them (they were
  // trimmed first): path is the root, and a listener must read afresh what it keeps.
  bool gap = false;
  // From the delivery thread: the value at path (null when removed) as read after the change
  // committed, so it holds this change and maybe later ones of the same path. A null pointer
  // when it could not be read (or for a gap): the listener must read afresh what it keeps.
  // ChangesAfter leaves it empty.
  std::shared_ptr<const TreeValue> value;
};

class TreeStore {
 public:
  struct Options {
    std::vector<DeclaredIndex> indexes;
    // Listeners get the changes after this log position (one the store delivered before, say,
    // to resume after a restart); when empty, those committed after Open. With a position,
    // delivery starts when the first listener subscribes, so the changes missed while the store
    // was closed reach it instead of passing before anyone listens.
    std::optional<int64_t> deliverAfter;
  };

  // Reads the value at a path in the store, as it stands inside the current write.
  using CurrentReader = std::function<Result<TreeValue>(const BoardPath&)>;
  // Called for each write inside its transaction, before it changes anything, with the write's
  // place in the call, its path, the checked new value (null for a removal) and a reader of the
  // current tree. A failure refuses that write alone. The guard may replace the new value of a
  // write that sets one (say, with a count read from the current tree): the write then stores
  // what newValue holds on return, unchecked, so it must be a value Apply would accept.
  using Guard = std::function<Status(size_t index, const BoardPath& path, TreeValue& newValue,
                                     const CurrentReader& current)>;

  // Opens the store on engine (an engine just opened, its schema up to date), building the rows
  // of indexes new to its database. Fails with the engine's error, or when an index cannot be
  // built (naming the index and the database).
  static Result<std::unique_ptr<TreeStore>> Open(std::unique_ptr<TreeEngine> engine,
                                                 Options options);
  ~TreeStore();

  // The value at path (null when nothing is there), or with options the node's children in
  // query order (QueryOptions). Fails on bad options or a database error (a read that fails
  // with ErrorCode::Unavailable is tried once more first, on a connection opened again).
  Result<TreeValue> Read(const BoardPath& path, const QueryOptions& options = {});
  // Runs body as a reader's ReadTogether would, on this store's connection, but read by read:
  // no one view, no shared answers, and no reader of many children (the filter reads item by
  // item). For callers without a reader.
  Result<TreeValue> ReadEach(const TreeReader::Body& body);

  // Applies the writes in order in one transaction. Returns one status per write: a write that
  // fails its checks or the guard is refused alone; a database failure refuses every write of
  // the call (none of them is kept).
  std::vector<Status> Apply(std::vector<BoardWrite> writes, const Guard& guard = {});
  Status Apply(BoardWrite write, const Guard& guard = {});

  // Calls listener, on the delivery thread, for every committed change (of any process on the
  // database) whose path is at, above or below path, from the next change delivered on.
  int Subscribe(BoardPath path, std::function<void(const TreeChange&)> listener);
  // After Unsubscribe returns, the listener is not running (unless called from the listener
  // itself) and is not called again.
  void Unsubscribe(int id);

  // Blocks until the listeners have been called for every change committed before the call, or
  // until timeout; returns whether they have. Not from a listener.
  bool AwaitListeners(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The position of the latest committed change, for resuming with ChangesAfter.
  Result<int64_t> LastPosition();
  // The changes committed after position, in order, at most limit of them (what a listener
  // would have been told). Fails when the log no longer reaches back to position (the caller
  // reads the tree afresh instead) or on a database error.
  Result<std::vector<TreeChange>> ChangesAfter(int64_t position, size_t limit = 1000);
  static constexpr const char* LOG_TRIMMED =
      "The change log no longer reaches back that far; read the value afresh.";

  // A further connection to the same database, for reads alone (no change delivery). Fails
  // when the engine cannot connect again.
  Result<std::unique_ptr<TreeReader>> OpenReader();

  // Internal: use Open.
  TreeStore(Options options, std::unique_ptr<TreeEngine> engine);

 private:
  struct IndexState {
    bool exists = false;
    std::string rank;
  };

  struct IndexedChild {
    size_t index;
    BoardPath child;
  };

  // The helpers below run with mutex_ held, inside a transaction of engine_.
  Status SetUpIndexes() GH_REQUIRES(mutex_);
  Status PutRow(const std::string& encodedPath, const std::vector<TreeMember>& members)
      GH_REQUIRES(mutex_);
  Result<bool> AnyRowsUnder(const std::string& prefix) GH_REQUIRES(mutex_);
  // A scalar, an empty object, or null.
  Result<TreeValue> KindAt(const BoardPath& path) GH_REQUIRES(mutex_);
  Result<IndexState> ChildIndexState(size_t index, const BoardPath& child) GH_REQUIRES(mutex_);
  Status WriteOne(const BoardPath& path, const TreeValue& value) GH_REQUIRES(mutex_);
  Status DropHolderIndexRows(const BoardPath& path, std::vector<IndexedChild>& holders)
      GH_REQUIRES(mutex_);
  Status ReplaceRows(const BoardPath& path, const TreeValue& value) GH_REQUIRES(mutex_);
  Status ReplaceScalarsAbove(const BoardPath& path) GH_REQUIRES(mutex_);
  Status RebuildIndexesWithin(const BoardPath& path, const TreeValue& value) GH_REQUIRES(mutex_);
  Status RestoreHolderIndexRows(const BoardPath& path, const TreeValue& value,
                                const std::vector<IndexedChild>& holders) GH_REQUIRES(mutex_);
  Status InsertRows(std::string& encodedPath, const TreeValue& object) GH_REQUIRES(mutex_);
  Status AddIndexRows(size_t index, std::vector<std::string>& keys, const TreeValue& value)
      GH_REQUIRES(mutex_);
  Status IndexInsert(size_t index, const std::string& parent, const std::string& rank,
                     const std::string& key) GH_REQUIRES(mutex_);
  // Also with mutex_ held (while the store opens): starts the delivery from the last change.
  Status StartDelivery() GH_REQUIRES(mutex_);
  void DeliverChanges(std::unique_ptr<TreeEngine> reader);
  // The values at the batch's paths after its changes, in one read on the reader: one pointer
  // per path (none for an unparsed path, or when nobody listens). Fails as the engine does.
  Result<std::vector<std::shared_ptr<const TreeValue>>> ReadValues(
      TreeEngine& reader, const std::vector<std::optional<BoardPath>>& paths);
  void Notify(const TreeChange& change);

  Options options_;
  Mutex mutex_;
  const std::unique_ptr<TreeEngine> engine_ GH_PT_GUARDED_BY(mutex_);
  std::shared_ptr<TreeIndexes> indexes_;  // shared with the readers
  std::shared_ptr<SharedReads> sharedReads_ = std::make_shared<SharedReads>();  // the readers'
  TreeQuery query_ GH_GUARDED_BY(mutex_);  // on engine_
  // The rows read and written by the write transaction in progress (empty between them).
  RowCache rows_ GH_GUARDED_BY(mutex_);

  // The delivery thread and what it has delivered.
  int wakeFd_ = -1;  // written after each commit and to stop the thread
  std::atomic<bool> stopping_{false};  // set under listenersMutex_, for a delivery waiting there
  std::thread delivery_;
  Mutex deliveredMutex_;
  std::condition_variable deliveredChanged_;
  int64_t delivered_ GH_GUARDED_BY(deliveredMutex_) = 0;

  Mutex listenersMutex_;
  std::condition_variable firstListener_;  // with deliverAfter: the delivery waits for one
  bool listened_ GH_GUARDED_BY(listenersMutex_) = false;  // a listener has subscribed
  // Held while listeners are called (Notify) and while one is removed (Unsubscribe); recursive,
  // since a listener may unsubscribe itself. Taken before listenersMutex_.
  std::recursive_mutex deliveryMutex_;
  int nextListenerId_ GH_GUARDED_BY(listenersMutex_) = 1;
  std::map<int, std::pair<BoardPath, std::shared_ptr<std::function<void(const TreeChange&)>>>>
      listeners_ GH_GUARDED_BY(listenersMutex_);
};

}  // namespace gh
