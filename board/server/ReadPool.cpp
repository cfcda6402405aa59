#include "board/server/ReadPool.h"

#include "platform/core/Log.h"

namespace gh {

ReadPool::ReadPool(Board& board, size_t connections) : board_(board) {
  for (size_t i = 0; i < connections; ++i) {
    Result<std::unique_ptr<TreeReader>> reader = board.tree().OpenReader();
    if (!reader) {
      Log::Warning("The server reads through fewer connections: " + reader.message());
      continue;
    }
    readers_.push_back(std::move(reader).value());
  }
}

Result<TreeValue> ReadPool::Read(const std::optional<std::string>& caller, const BoardPath& path,
                                 const QueryOptions& options) {
  if (readers_.empty()) return board_.Read(caller, path, options);
  TreeReader& reader = *readers_[next_++ % readers_.size()];
  return board_.ReadFrom(reader, caller, path, options);
}

}  // namespace gh
