// ReadPool: more connections to the board's tree for reading (readers), so that reads of several
// request threads run side by side instead of taking turns on the board's one connection. Each
// read is checked by the board's access rules (Board::ReadFrom) and sees every write committed
// before it started.
//
// Lanes: besides the shared readers, each lane (an event loop of the server, say) has a reader
// of its own, so a thread that reads only through its lane never waits for another reader
// (readers of an SQLite file in WAL mode do not block each other).
//
// Threads: Read may be called from any thread; ReadOn(lane, ...) by one thread per lane at a
// time. The board must outlive the pool.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/Board.h"

namespace gh {

class ReadPool {
 public:
  // Opens `connections` readers of the board's tree (TreeStore::OpenReader: one database
  // connection each, no change delivery), and one for each of `lanes`. A reader that cannot be
  // opened is left out (logged); with none, reads use the board's own connection (and a lane
  // without one, the shared readers).
  ReadPool(Board& board, size_t connections, size_t lanes = 0);

  Result<TreeValue> Read(const std::optional<std::string>& caller, const BoardPath& path,
                         const QueryOptions& options);
  // The tree at path on a shared reader, past the access rules: for what the server itself
  // needs to know (what the stream hub's filter reads), never for a client's request.
  Result<TreeValue> ReadTree(const BoardPath& path);
  // body in one view of a shared reader (TreeReader::ReadTogether), past the access rules as
  // ReadTree; without readers, body reads through the board's own connection, read by read.
  Result<TreeValue> ReadTreeTogether(const TreeReader::Body& body);
  // As Read, on the lane's own reader.
  Result<TreeValue> ReadOn(size_t lane, const std::optional<std::string>& caller,
                           const BoardPath& path, const QueryOptions& options);

 private:
  static std::vector<std::unique_ptr<TreeReader>> OpenReaders(Board& board, size_t count);

  Board& board_;
  std::vector<std::unique_ptr<TreeReader>> readers_;
  std::vector<std::unique_ptr<TreeReader>> lanes_;
  std::atomic<size_t> next_{0};
};

}  // namespace gh
