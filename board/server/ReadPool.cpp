/*
 * Spreads board reads over several TreeReaders opened at construction. Read, ReadTree and
 * ReadTreeTogether take the readers in turn, while ReadOn ties a lane number to one reader from a
 * separate set. Where no reader is available, reads go through the board or its tree instead.
 */
#include "board/server/ReadPool.h"

#include "platform/core/Log.h"

namespace gh {

ReadPool::ReadPool(Board& board, size_t connections, size_t lanes)
    : board_(board), readers_(OpenReaders(board, connections)), lanes_(OpenReaders(board, lanes)) {}

// A reader that fails to open is skipped, so the result may be shorter than count, or empty;
// callers must go by its size.
std::vector<std::unique_ptr<TreeReader>> ReadPool::OpenReaders(Board& board, size_t count) {
  std::vector<std::unique_ptr<TreeReader>> readers;
  for (size_t i = 0; i < count; ++i) {
    Result<std::unique_ptr<TreeReader>> reader = board.tree().OpenReader();
    if (!reader) {
      Log::Warning("The server reads through fewer connections: " + reader.message());
      continue;
    }
    readers.push_back(std::move(reader).value());
  }
  return readers;
}

Result<TreeValue> ReadPool::Read(const std::optional<std::string>& caller, const BoardPath& path,
                                 const QueryOptions& options) {
  if (readers_.empty()) return board_.Read(caller, path, options);
  // With 3 readers, successive calls use 0, 1, 2, 0. The empty check above also keeps the modulo
  // from dividing by zero.
  TreeReader& reader = *readers_[next_++ % readers_.size()];
  return board_.ReadFrom(reader, caller, path, options);
}

// Takes no caller and asks the reader directly, where Read passes the caller on to the board.
Result<TreeValue> ReadPool::ReadTree(const BoardPath& path) {
  if (readers_.empty()) return board_.tree().Read(path);
  return readers_[next_++ % readers_.size()]->Read(path);
}

Result<TreeValue> ReadPool::ReadTreeTogether(const TreeReader::Body& body) {
  if (readers_.empty()) return board_.tree().ReadEach(body);
  return readers_[next_++ % readers_.size()]->ReadTogether(body);
}

Result<TreeValue> ReadPool::ReadOn(size_t lane, const std::optional<std::string>& caller,
                                   const BoardPath& path, const QueryOptions& options) {
  // A lane without a reader of its own shares the rotating ones: if only 2 of 3 opened, lane 2
  // goes through Read.
  if (lane >= lanes_.size()) return Read(caller, path, options);
  return board_.ReadFrom(*lanes_[lane], caller, path, options);
}

}  // namespace gh
