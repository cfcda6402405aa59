// CameraCapture: reads a CameraSource on a worker thread and keeps its newest picture, RGBA at
// the source's own size; a picture not taken before the next one arrives is replaced (the
// newest wins). Generated pictures and files are paced at their frame rate, files loop.
// Internal to platform/media; CameraFeed is its user.
//
// The constructor starts the worker. If the source cannot be opened (no camera) or stops
// delivering, the worker says so in the log once and ends; no picture comes after that. The
// destructor breaks off blocking reads and joins the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/core/ThreadSafety.h"
#include "platform/media/CameraSource.h"

namespace gh {

class CameraCapture {
 public:
  explicit CameraCapture(CameraSource source);
  ~CameraCapture();
  CameraCapture(const CameraCapture&) = delete;
  CameraCapture& operator=(const CameraCapture&) = delete;

  // Main thread. When a picture newer than the last one taken has arrived, exchanges it with
  // `pixels` (whose old contents become the worker's to overwrite), sets its size and returns
  // true; otherwise returns false and changes nothing.
  bool TakeNewest(std::vector<uint8_t>& pixels, int& width, int& height) GH_EXCLUDES(mutex_);

 private:
  struct Reading;  // the worker's FFmpeg state
  void Run() GH_EXCLUDES(mutex_);
  // Waits until `deadline` or until the capture is closed; false when closed.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline) GH_EXCLUDES(mutex_);

  const CameraSource source_;
  std::atomic<bool> abort_{false};  // set under mutex_, so that a sleeping worker never misses it
  Mutex mutex_;
  std::condition_variable closed_;
  std::vector<uint8_t> ready_ GH_GUARDED_BY(mutex_);  // the newest picture
  int readyWidth_ GH_GUARDED_BY(mutex_) = 0;
  int readyHeight_ GH_GUARDED_BY(mutex_) = 0;
  bool fresh_ GH_GUARDED_BY(mutex_) = false;
  std::thread worker_;
};

}  // namespace gh
