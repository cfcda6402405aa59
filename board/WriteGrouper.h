// WriteGrouper: commits writes issued close together in one transaction of the board
// (Board::WriteEach), so that they share one durable commit. Each write is still judged as its
// own caller and succeeds or fails alone; writes are applied in the order they were added.
//
// Groups run as work on a queue the owner gives (one thread, so that groups and the owner's
// other work on it run one at a time, in order). A write added while a group waits on the queue
// joins it, up to LARGEST_GROUP writes; otherwise it opens a new group, posted behind whatever
// was posted before. The owner's other work goes through Post(), which closes the waiting group:
// it runs after every write added before it and before every write added after it (a read sees
// the writes issued before it, and none issued after).
//
// Who writes: each write carries a session (none: no one signed in); when its group runs, the
// `caller` function given at construction names the user the session's writes are made as,
// once per session and group, on the queue's thread.
//
// Threads: Add and Post may be called from any thread; `done` is called on the queue's thread.
// The board and the queue must outlive the grouper; the queue's stop decides whether groups
// still waiting run (drain) or end unrun (discard: `done` is never called, only destroyed).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/Board.h"
#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

namespace gh {

class WriteGrouper {
 public:
  static constexpr size_t LARGEST_GROUP = 256;
  using Session = std::optional<std::string>;
  using Caller = std::function<std::optional<std::string>(const Session& session)>;
  using Done = std::function<void(Status)>;

  WriteGrouper(Board& board, WorkQueue& queue, Caller caller);
  WriteGrouper(const WriteGrouper&) = delete;
  WriteGrouper& operator=(const WriteGrouper&) = delete;

  void Add(Session session, BoardWrite write, Done done) GH_EXCLUDES(mutex_);
  void Post(WorkQueue::Work work) GH_EXCLUDES(mutex_);

 private:
  struct Pending {
    Session session;
    BoardWrite write;
    Done done;
  };
  using Group = std::vector<Pending>;
  void Commit(const std::shared_ptr<Group>& group) GH_EXCLUDES(mutex_);

  Board& board_;
  WorkQueue& queue_;
  const Caller caller_;
  Mutex mutex_;
  std::shared_ptr<Group> open_ GH_GUARDED_BY(mutex_);  // posted, not yet running
};

}  // namespace gh
