#include "board/server/ReadPool.h"

#include "platform/core/Log.h"

namespace gh {

ReadPool::ReadPool(Board& board, const TreeStore::Options& treeOptions, size_t connections)
    : board_(board) {
  for (size_t i = 0; i < connections; ++i) {
    Result<std::unique_ptr<TreeStore>> store = TreeStore::Open(treeOptions);
    if (!store) {
      Log::Warning("The server reads through fewer connections: " + store.message());
      continue;
    }
    stores_.push_back(std::move(store).value());
  }
}

Result<TreeValue> ReadPool::Read(const std::optional<std::string>& caller, const BoardPath& path,
                                 const QueryOptions& options) {
  if (stores_.empty()) return board_.Read(caller, path, options);
  TreeStore& store = *stores_[next_++ % stores_.size()];
  return board_.ReadFrom(store, caller, path, options);
}

}  // namespace gh
