// ReadPool: more connections to the board's tree for reading, so that reads of several request
// threads run side by side instead of taking turns on the board's one connection. Each read is
// checked by the board's access rules (Board::ReadFrom) and sees every write committed before
// it started.
//
// Lanes: besides the shared connections, each lane (an event loop of the server, say) has a
// connection of its own, so a thread that reads only through its lane never waits for another
// reader (readers of an SQLite file in WAL mode do not block each other).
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
  // Opens `connections` more stores with treeOptions (the options the board's tree was opened
  // with), and one for each of `lanes`. A store that cannot be opened is left out (logged);
  // with none, reads use the board's own connection (and a lane without one, the shared ones).
  ReadPool(Board& board, const TreeStore::Options& treeOptions, size_t connections,
           size_t lanes = 0);

  Result<TreeValue> Read(const std::optional<std::string>& caller, const BoardPath& path,
                         const QueryOptions& options);
  // As Read, on the lane's own connection.
  Result<TreeValue> ReadOn(size_t lane, const std::optional<std::string>& caller,
                           const BoardPath& path, const QueryOptions& options);

 private:
  static std::vector<std::unique_ptr<TreeStore>> OpenStores(const TreeStore::Options& options,
                                                            size_t count);

  Board& board_;
  std::vector<std::unique_ptr<TreeStore>> stores_;
  std::vector<std::unique_ptr<TreeStore>> lanes_;
  std::atomic<size_t> next_{0};
};

}  // namespace gh
