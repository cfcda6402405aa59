#include "board/TreeReader.h"

#include "platform/board/ErrorCode.h"

namespace gh {

TreeReader::TreeReader(std::unique_ptr<TreeEngine> engine, std::shared_ptr<TreeIndexes> indexes)
    : engine_(std::move(engine)), indexes_(std::move(indexes)), query_(*engine_, *indexes_) {}

Result<TreeValue> TreeReader::Read(const BoardPath& path, const QueryOptions& options) {
  MutexLock lock(mutex_);
  return query_.Read(path, options);
}

Result<TreeValue> TreeReader::ReadTogether(const Body& body) {
  MutexLock lock(mutex_);
  // Reads change nothing, so a view that met a lost connection runs once more on a new one.
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt == 1;
    if (Status begun = engine_->Begin(TreeEngine::Access::Read); !begun) {
      if (begun.code() == ErrorCode::Unavailable && !last) continue;
      return begun.error();
    }
    bool lost = false;
    const Reads reads = [this, &lost](const BoardPath& path, const QueryOptions& options)
                            GH_NO_THREAD_SAFETY_ANALYSIS {  // only while body runs, locked
                              Result<TreeValue> value = query_.Select(path, options);
                              if (!value && value.code() == ErrorCode::Unavailable) lost = true;
                              return value;
                            };
    const ObjectChildrenReader children =
        [this, &lost](const BoardPath& path, const std::vector<std::string>& keys)
            GH_NO_THREAD_SAFETY_ANALYSIS {  // as reads
              Result<std::vector<TreeValue>> value = query_.ObjectChildren(path, keys);
              if (!value && value.code() == ErrorCode::Unavailable) lost = true;
              return value;
            };
    query_.UseRows(&rows_);
    Result<TreeValue> value = body(reads, children);
    query_.UseRows(nullptr);
    rows_.Clear();
    if (lost || !value) {
      engine_->Rollback();
      if (lost && !last) continue;
      return value;
    }
    if (Status ended = engine_->Commit(); !ended) return ended.error();
    return value;
  }
}

}  // namespace gh
