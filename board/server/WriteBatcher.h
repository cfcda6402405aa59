// WriteBatcher: commits the writes of requests that arrive together in one transaction of the
// board (Board::WriteEach), so that concurrent writers share one durable commit. Each write is
// still judged as its own caller and succeeds or fails alone; writes are applied in the order
// they reached Write.
//
// Threads: Write may be called from any number of threads; it blocks until its write is
// committed or refused. One thread of the batcher's own does the commits. The destructor
// commits what is queued, then joins; the board must outlive the batcher.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "board/Board.h"

namespace gh {

class WriteBatcher {
 public:
  static constexpr size_t LARGEST_GROUP = 256;

  explicit WriteBatcher(Board& board);
  ~WriteBatcher();
  WriteBatcher(const WriteBatcher&) = delete;
  WriteBatcher& operator=(const WriteBatcher&) = delete;

  Status Write(std::optional<std::string> caller, BoardWrite write);

 private:
  struct Pending {
    Board::CallerWrite write;
    std::promise<Status> done;
  };
  void Run();

  Board& board_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace gh
