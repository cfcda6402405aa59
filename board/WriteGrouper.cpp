#include "board/WriteGrouper.h"

#include <utility>

namespace gh {

WriteGrouper::WriteGrouper(Board& board, WorkQueue& queue, Caller caller)
    : board_(board), queue_(queue), caller_(std::move(caller)) {}

void WriteGrouper::Add(Session session, BoardWrite write, Done done) {
  std::shared_ptr<Group> opened;  // keeps a group the queue refuses until the lock is left
  MutexLock lock(mutex_);
  if (!open_ || open_->size() >= LARGEST_GROUP) {
    open_ = opened = std::make_shared<Group>();
    // Posted under the lock, so groups and Post()'s work reach the queue in the order decided here.
    queue_.Post([this, opened] { Commit(opened); });
  }
  open_->push_back(Pending{std::move(session), std::move(write), std::move(done)});
}

void WriteGrouper::Post(WorkQueue::Work work) {
  MutexLock lock(mutex_);
  open_.reset();
  queue_.Post(std::move(work));
}

void WriteGrouper::Commit(const std::shared_ptr<Group>& shared) {
  Group group;
  {
    MutexLock lock(mutex_);
    if (open_ == shared) open_.reset();
    group.swap(*shared);
  }
  // One caller check per session, in the order the sessions first wrote.
  std::vector<std::pair<Session, std::optional<std::string>>> callers;
  std::vector<Board::CallerWrite> writes;
  writes.reserve(group.size());
  for (Pending& pending : group) {
    auto known = callers.begin();
    while (known != callers.end() && known->first != pending.session) ++known;
    if (known == callers.end()) {
      callers.emplace_back(pending.session, caller_(pending.session));
      known = callers.end() - 1;
    }
    writes.push_back(Board::CallerWrite{known->second, std::move(pending.write)});
  }
  std::vector<Status> results = board_.WriteEach(std::move(writes));
  for (size_t i = 0; i < group.size(); ++i) group[i].done(std::move(results[i]));
}

}  // namespace gh
