// VideoFrameQueue: the hand-over of decoded pictures from a decoder's worker thread to the main
// thread: a ring of a few slots whose picture memory is allocated once per clip and reused.
//
// Producer (the worker): Allocate() sizes the slots before the first Acquire(); Acquire() waits
// for a free slot and gives it out to be filled, Commit() appends it. The consumer (the main
// thread): Peek()/Pop() read the oldest entries; a peeked entry stays unchanged until the
// consumer pops it or calls Clear().
//
// Each generation of frames carries the queue's serial. Clear() drops every entry and moves the
// serial on (a rewind); a producer still filling a slot of the old serial sees Acquire() fail and
// its Commit() dropped, and starts again for the new serial. Close() ends everything: Acquire()
// and the waits return at once from then on.
//
// An entry is a picture, or a marker that nothing follows in this generation: the end of the
// clip, or a failure with its message. Every member is thread-safe unless said otherwise.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ThreadSafety.h"

namespace gh {

struct VideoFrame {
  enum class Kind { Picture, End, Failure };
  Kind kind = Kind::Picture;
  // Picture: when it is due, in seconds from the start of the play (growing across loops);
  // End: when the last picture's time is over.
  double time = 0.0;
  bool loopStart = false;       // the first picture of a second or later round of a loop
  std::vector<uint8_t> rgba;    // Picture: width * height * 4 bytes, rows from the top
  std::string message;          // Failure: why
};

class VideoFrameQueue {
 public:
  // Asserts capacity >= 3 (the consumer may wait for two entries while one slot is filled).
  explicit VideoFrameQueue(size_t capacity);

  // ---- Producer ----
  // Sizes every slot's picture to `bytes`. Call before the first Acquire() of a clip.
  void Allocate(size_t bytes);
  // Waits for a free slot for generation `serial`; nullptr when the serial has moved on or the
  // queue was closed.
  VideoFrame* Acquire(uint64_t serial);
  // Appends the slot last given by Acquire(), unless `serial` is no longer current.
  void Commit(uint64_t serial);
  // Waits until the serial differs from `serial` or the queue is closed.
  void WaitForSerialChange(uint64_t serial);

  // ---- Consumer (one thread) ----
  // The i-th oldest entry, or nullptr when there are not that many.
  const VideoFrame* Peek(size_t i) const;
  void Pop();
  // Waits until at least `count` entries are queued, or the newest entry is an End or Failure
  // marker, or the queue is closed.
  void WaitForEntries(size_t count);
  // Drops every entry and moves the serial on; returns the new serial.
  uint64_t Clear();

  uint64_t serial() const;
  bool closed() const;
  void Close();

 private:
  size_t CountLocked() const GH_REQUIRES(mutex_) { return count_; }
  bool FinishedLocked() const GH_REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::condition_variable changed_;
  // Fixed in number; a slot's contents belong to whoever it is given out to (the producer from
  // Acquire to Commit, the consumer while queued), so they are not under the lock.
  std::vector<VideoFrame> slots_;
  size_t head_ GH_GUARDED_BY(mutex_) = 0;   // oldest entry
  size_t count_ GH_GUARDED_BY(mutex_) = 0;  // entries queued
  bool filling_ GH_GUARDED_BY(mutex_) = false;
  uint64_t serial_ GH_GUARDED_BY(mutex_) = 1;
  bool closed_ GH_GUARDED_BY(mutex_) = false;
};

}  // namespace gh
