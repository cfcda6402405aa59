#include "board/TreeReader.h"

namespace gh {

TreeReader::TreeReader(std::unique_ptr<TreeEngine> engine, std::shared_ptr<TreeIndexes> indexes)
    : engine_(std::move(engine)), indexes_(std::move(indexes)), query_(*engine_, *indexes_) {}

Result<TreeValue> TreeReader::Read(const BoardPath& path, const QueryOptions& options) {
  MutexLock lock(mutex_);
  return query_.Read(path, options);
}

}  // namespace gh
