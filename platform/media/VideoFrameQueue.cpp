#include "platform/media/VideoFrameQueue.h"

#include <cassert>

namespace gh {

VideoFrameQueue::VideoFrameQueue(size_t capacity) : slots_(capacity) { assert(capacity >= 3); }

void VideoFrameQueue::Allocate(size_t bytes) {
  MutexLock lock(mutex_);
  assert(count_ == 0 && !filling_);
  for (VideoFrame& slot : slots_) slot.rgba.resize(bytes);
}

VideoFrame* VideoFrameQueue::Acquire(uint64_t serial) {
  MutexLock lock(mutex_);
  // The consumer waits for at most two entries, fewer than the capacity, so a producer waiting
  // here never waits on a consumer that waits for it.
  while (!closed_ && serial_ == serial && count_ >= slots_.size()) lock.Wait(changed_);
  if (closed_ || serial_ != serial) return nullptr;
  filling_ = true;
  VideoFrame& slot = slots_[(head_ + count_) % slots_.size()];
  slot.loopStart = false;
  slot.message.clear();
  return &slot;
}

void VideoFrameQueue::Commit(uint64_t serial) {
  {
    MutexLock lock(mutex_);
    assert(filling_ || closed_ || serial_ != serial);
    if (!filling_) return;
    filling_ = false;
    if (closed_ || serial_ != serial) return;
    ++count_;
  }
  changed_.notify_all();
}

void VideoFrameQueue::WaitForSerialChange(uint64_t serial) {
  MutexLock lock(mutex_);
  while (!closed_ && serial_ == serial) lock.Wait(changed_);
}

const VideoFrame* VideoFrameQueue::Peek(size_t i) const {
  MutexLock lock(mutex_);
  if (i >= count_) return nullptr;
  return &slots_[(head_ + i) % slots_.size()];
}

void VideoFrameQueue::Pop() {
  {
    MutexLock lock(mutex_);
    assert(count_ > 0);
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  changed_.notify_all();
}

bool VideoFrameQueue::FinishedLocked() const {
  if (count_ == 0) return false;
  const VideoFrame& newest = slots_[(head_ + count_ - 1) % slots_.size()];
  return newest.kind != VideoFrame::Kind::Picture;
}

void VideoFrameQueue::WaitForEntries(size_t count) {
  MutexLock lock(mutex_);
  while (!closed_ && count_ < count && !FinishedLocked()) lock.Wait(changed_);
}

uint64_t VideoFrameQueue::Clear() {
  uint64_t serial;
  {
    MutexLock lock(mutex_);
    // A slot being filled stays the producer's: its Commit() is dropped, and the producer
    // (one thread) acquires no other slot before that.
    head_ = (head_ + count_) % slots_.size();
    count_ = 0;
    serial = ++serial_;
  }
  changed_.notify_all();
  return serial;
}

uint64_t VideoFrameQueue::serial() const {
  MutexLock lock(mutex_);
  return serial_;
}

bool VideoFrameQueue::closed() const {
  MutexLock lock(mutex_);
  return closed_;
}

void VideoFrameQueue::Close() {
  {
    MutexLock lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace gh
