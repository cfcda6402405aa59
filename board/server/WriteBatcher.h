// WriteBatcher: commits the writes of requests that arrive together in one transaction of the
// board (WriteGrouper), so that concurrent writers share one durable commit. Each write is
// still judged as its own caller and succeeds or fails alone; writes are applied in the order
// they reached Write.
//
// Threads: Write may be called from any number of threads; it blocks until its write is
// committed or refused. One thread of the batcher's own does the commits. The destructor
// commits what is queued, then joins; the board must outlive the batcher.
#pragma once

#include <optional>
#include <string>

#include "board/Board.h"
#include "board/WriteGrouper.h"
#include "platform/core/WorkQueue.h"

namespace gh {

class WriteBatcher {
 public:

  explicit WriteBatcher(Board& board);
  ~WriteBatcher();
  WriteBatcher(const WriteBatcher&) = delete;
  WriteBatcher& operator=(const WriteBatcher&) = delete;

  Status Write(std::optional<std::string> caller, BoardWrite write);

 private:
  WorkQueue commits_{1, WorkQueue::AtStop::Drain};
  WriteGrouper grouper_;  // on commits_
};

}  // namespace gh
