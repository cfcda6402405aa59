#include "platform/core/MainThreadQueue.h"

namespace gh {

MainThreadQueue& MainThreadQueue::Get() {
  static MainThreadQueue queue;
  return queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
  if (wakeUp_) wakeUp_();
}

void MainThreadQueue::SetWakeUp(void (*wakeUp)()) {
  std::lock_guard lock(mutex_);
  wakeUp_ = wakeUp;
}

size_t MainThreadQueue::RunPending() {
  {
    std::lock_guard lock(mutex_);
    running_.swap(pending_);
  }
  for (auto& work : running_) work();
  size_t ran = running_.size();
  running_.clear();  // keeps capacity: a steady stream of posts does not allocate vectors
  return ran;
}

}  // namespace gh
