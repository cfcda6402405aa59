// TreeReader: a connection of its own for reading a store's tree (TreeStore::OpenReader), so
// that reads of several threads proceed side by side instead of taking turns on the store's
// connection. It reads as TreeStore::Read does and sees every write committed before the read
// began; it has no change delivery of its own. The readers of one store share the answers of
// ReadTogether's views of the same log position (SharedReads).
//
// Threads: Read may be called from any thread; reads on one reader are serialized. A reader may
// outlive the store it was opened from.
#pragma once

#include <functional>
#include <memory>

#include "board/SharedReads.h"
#include "board/TreeEngine.h"
#include "board/TreeIndexes.h"
#include "board/TreeQuery.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class TreeReader {
 public:
  // As TreeStore::Read.
  Result<TreeValue> Read(const BoardPath& path, const QueryOptions& options = {})
      GH_EXCLUDES(mutex_);

  // Reads as Read does, inside ReadTogether's one view.
  using Reads = std::function<Result<TreeValue>(const BoardPath&, const QueryOptions&)>;
  // Runs body in one read transaction: every read it makes through the readers it is given sees
  // the same committed state, and the reads cost one transaction instead of one each (a row
  // read twice, one statement). Returns what body returns (a failure to begin or end the view
  // instead). When one of body's reads failed with ErrorCode::Unavailable (a lost connection),
  // body runs once more, on the connection opened again, and its second answer stands. The
  // readers are valid only while body runs; body must not call this reader otherwise.
  using Body = std::function<Result<TreeValue>(const Reads&, const ObjectChildrenReader&)>;
  Result<TreeValue> ReadTogether(const Body& body) GH_EXCLUDES(mutex_);

  // Internal: use TreeStore::OpenReader.
  TreeReader(std::unique_ptr<TreeEngine> engine, std::shared_ptr<TreeIndexes> indexes,
             std::shared_ptr<SharedReads> shared);

 private:
  // ReadTogether's reads in a view at log position at: a shared answer when there is one, else
  // read and shared. lost is set when the connection was lost.
  Result<TreeValue> Select(int64_t at, const BoardPath& path, const QueryOptions& options,
                           bool& lost) GH_REQUIRES(mutex_);
  Result<std::vector<TreeValue>> ObjectChildren(int64_t at, const BoardPath& path,
                                                const std::vector<std::string>& keys, bool& lost)
      GH_REQUIRES(mutex_);

  Mutex mutex_;
  std::unique_ptr<TreeEngine> engine_;  // used only through query_
  std::shared_ptr<TreeIndexes> indexes_;
  std::shared_ptr<SharedReads> shared_;
  TreeQuery query_ GH_GUARDED_BY(mutex_);
  // The rows read in ReadTogether's view (a parent read for each of many children, say).
  RowCache rows_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
