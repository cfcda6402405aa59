// SerialWorker: one thread that runs posted work in the order posted, one piece at a time.
//
// Stop() lets the piece that is running finish, drops every piece not started yet (destroying
// it unrun, so a task it would have completed ends canceled) and joins the thread; the
// destructor stops too. Post() and Stop() may be called from any thread, Stop() not from the
// worker's own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace gh {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker() { Stop(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void Post(std::function<void()> work);
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace gh
