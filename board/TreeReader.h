// TreeReader: a connection of its own for reading a store's tree (TreeStore::OpenReader), so
// that reads of several threads proceed side by side instead of taking turns on the store's
// connection. It reads as TreeStore::Read does and sees every write committed before the read
// began; it has no change delivery of its own.
//
// Threads: Read may be called from any thread; reads on one reader are serialized. A reader may
// outlive the store it was opened from.
#pragma once

#include <memory>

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

  // Internal: use TreeStore::OpenReader.
  TreeReader(std::unique_ptr<TreeEngine> engine, std::shared_ptr<TreeIndexes> indexes);

 private:
  Mutex mutex_;
  std::unique_ptr<TreeEngine> engine_;  // used only through query_
  std::shared_ptr<TreeIndexes> indexes_;
  TreeQuery query_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
