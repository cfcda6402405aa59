#include "board/server/WriteBatcher.h"

namespace gh {

WriteBatcher::WriteBatcher(Board& board) : board_(board) {
  thread_ = std::thread([this] { Run(); });
}

WriteBatcher::~WriteBatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Status WriteBatcher::Write(std::optional<std::string> caller, BoardWrite write) {
  std::future<Status> done;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Pending{Board::CallerWrite{std::move(caller), std::move(write)}, {}});
    done = queue_.back().done.get_future();
  }
  wake_.notify_one();
  return done.get();
}

void WriteBatcher::Run() {
  for (;;) {
    std::vector<Pending> group;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything queued is committed
      while (!queue_.empty() && group.size() < LARGEST_GROUP) {
        group.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    std::vector<Board::CallerWrite> writes;
    for (Pending& pending : group) writes.push_back(std::move(pending.write));
    std::vector<Status> results = board_.WriteEach(std::move(writes));
    for (size_t i = 0; i < group.size(); ++i) group[i].done.set_value(std::move(results[i]));
  }
}

}  // namespace gh
