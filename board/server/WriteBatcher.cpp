/*
 * Makes the grouper's asynchronous commit look synchronous: each caller waits on a future that the
 * write's callback fulfils.
 */
#include "board/server/WriteBatcher.h"

#include <future>

namespace gh {

WriteBatcher::WriteBatcher(Board& board)
    : grouper_(board, commits_, [](const WriteGrouper::Session& caller) { return caller; }) {}

// Stop has to run here: grouper_ is declared after commits_ and so destroyed before it, while
// queued commits still use the grouper.
WriteBatcher::~WriteBatcher() { commits_.Stop(); }

Status WriteBatcher::Write(std::optional<std::string> caller, BoardWrite write) {
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> result = done->get_future();
  grouper_.Add(std::move(caller), std::move(write),
               [done](Status status) { done->set_value(std::move(status)); });
  return result.get();
}

}  // namespace gh
