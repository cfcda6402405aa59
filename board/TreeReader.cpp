#include "board/TreeReader.h"

#include "platform/board/ErrorCode.h"

namespace gh {

TreeReader::TreeReader(std::unique_ptr<TreeEngine> engine, std::shared_ptr<TreeIndexes> indexes,
                       std::shared_ptr<SharedReads> shared)
    : engine_(std::move(engine)),
      indexes_(std::move(indexes)),
      shared_(std::move(shared)),
      query_(*engine_, *indexes_) {}

Result<TreeValue> TreeReader::Read(const BoardPath& path, const QueryOptions& options) {
  MutexLock lock(mutex_);
  return query_.Read(path, options);
}

Result<TreeValue> TreeReader::Select(int64_t at, const BoardPath& path, const QueryOptions& options,
                                     bool& lost) {
  std::string key = SharedReads::QueryKey(path, options);
  if (auto kept = shared_->Find(at, key)) return kept->front();
  Result<TreeValue> value = query_.Select(path, options);
  if (!value && value.code() == ErrorCode::Unavailable) lost = true;
  // Nothing is kept of an empty answer: cheap to read again, and most are one reader's own
  // (their blocks, say).
  if (value && !value->IsNull()) shared_->Keep(at, std::move(key), &*value, 1);
  return value;
}

Result<std::vector<TreeValue>> TreeReader::ObjectChildren(int64_t at, const BoardPath& path,
                                                          const std::vector<std::string>& keys,
                                                          bool& lost) {
  std::string key = SharedReads::ChildrenKey(path, keys);
  if (auto kept = shared_->Find(at, key)) return *kept;
  Result<std::vector<TreeValue>> value = query_.ObjectChildren(path, keys);
  if (!value && value.code() == ErrorCode::Unavailable) lost = true;
  if (value) shared_->Keep(at, std::move(key), value->data(), value->size());
  return value;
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
    // The view's position in the change log names what it sees, for the answers shared.
    Result<int64_t> position = engine_->LastPosition();
    if (!position) {
      engine_->Rollback();
      if (position.code() == ErrorCode::Unavailable && !last) continue;
      return position.error();
    }
    bool lost = false;
    const Reads reads = [this, &lost, at = *position](const BoardPath& path,
                                                      const QueryOptions& options)
                            GH_NO_THREAD_SAFETY_ANALYSIS {  // only while body runs, locked
                              return Select(at, path, options, lost);
                            };
    const ObjectChildrenReader children =
        [this, &lost, at = *position](const BoardPath& path, const std::vector<std::string>& keys)
            GH_NO_THREAD_SAFETY_ANALYSIS {  // as reads
              return ObjectChildren(at, path, keys, lost);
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
