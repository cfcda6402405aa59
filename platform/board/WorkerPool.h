// WorkerPool: a few threads that run posted work in the order posted (across the pool's threads,
// so two pieces of work may overlap). Used to run task continuations off the main thread.
// Post may be called from any thread. The shared pool lives until the process exits; work still
// queued then is dropped.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gh {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();  // finishes the work already running, drops the rest, joins the threads
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> work);

  // Whether the calling thread is one of this pool's threads.
  bool IsWorkerThread() const;

  static WorkerPool& Shared();  // two threads

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gh
