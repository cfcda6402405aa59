#include "platform/core/MainThreadQueue.h"

namespace gh {

MainThreadQueue& MainThreadQueue::Get() {
  static MainThreadQueue queue;
  return queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
  MutexLock lock(mutex_);
  pending_.push_back(std::move(work));
  if (wakeUp_) wakeUp_();
}

void MainThreadQueue::SetWakeUp(void (*wakeUp)()) {
  MutexLock lock(mutex_);
  wakeUp_ = wakeUp;
}

size_t MainThreadQueue::RunPending() {
  {
    MutexLock lock(mutex_);
    running_.swap(pending_);
  }
  for (auto& work : running_) work();
  size_t ran = running_.size();
  running_.clear();  // keeps capacity: a steady stream of posts does not allocate vectors
  return ran;
}

}  // namespace gh
