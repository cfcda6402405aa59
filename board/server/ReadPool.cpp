#include "board/server/ReadPool.h"

#include "platform/core/Log.h"

namespace gh {

ReadPool::ReadPool(Board& board, const TreeStore::Options& treeOptions, size_t connections,
                   size_t lanes)
    : board_(board),
      stores_(OpenStores(treeOptions, connections)),
      lanes_(OpenStores(treeOptions, lanes)) {}

std::vector<std::unique_ptr<TreeStore>> ReadPool::OpenStores(const TreeStore::Options& options,
                                                             size_t count) {
  std::vector<std::unique_ptr<TreeStore>> stores;
  for (size_t i = 0; i < count; ++i) {
    Result<std::unique_ptr<TreeStore>> store = TreeStore::Open(options);
    if (!store) {
      Log::Warning("The server reads through fewer connections: " + store.message());
      continue;
    }
    stores.push_back(std::move(store).value());
  }
  return stores;
}

Result<TreeValue> ReadPool::Read(const std::optional<std::string>& caller, const BoardPath& path,
                                 const QueryOptions& options) {
  if (stores_.empty()) return board_.Read(caller, path, options);
  TreeStore& store = *stores_[next_++ % stores_.size()];
  return board_.ReadFrom(store, caller, path, options);
}

Result<TreeValue> ReadPool::ReadOn(size_t lane, const std::optional<std::string>& caller,
                                   const BoardPath& path, const QueryOptions& options) {
  if (lane >= lanes_.size()) return Read(caller, path, options);
  return board_.ReadFrom(*lanes_[lane], caller, path, options);
}

}  // namespace gh
