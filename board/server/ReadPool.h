// ReadPool: more connections to the board's tree for reading (readers), so that reads of several request
// threads run side by side instead of taking turns on the board's one connection. Each read is
// checked by the board's access rules (Board::ReadFrom) and sees every write committed before
// it started.
//
// Threads: Read may be called from any thread. The board must outlive the pool.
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
  // connection each, no change delivery). A reader that cannot be opened is left out (logged);
  // with none, reads use the board's own connection.
  ReadPool(Board& board, size_t connections);

  Result<TreeValue> Read(const std::optional<std::string>& caller, const BoardPath& path,
                         const QueryOptions& options);

 private:
  Board& board_;
  std::vector<std::unique_ptr<TreeReader>> readers_;
  std::atomic<size_t> next_{0};
};

}  // namespace gh
