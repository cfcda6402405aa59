// HandOffSlot<T>: one value handed from any thread to the main thread.
//
// Store() may be called from any thread; a second Store() before the next Take() replaces the
// first. Take() returns the stored value and leaves the slot holding T{} in one step, so a value
// stored concurrently is either taken now or found by the next Take(), never lost.
#pragma once

#include <utility>

#include "platform/core/ThreadSafety.h"

namespace gh {

template <class T>
class HandOffSlot {
 public:
  HandOffSlot() = default;
  explicit HandOffSlot(T initial) : value_(std::move(initial)) {}

  void Store(T value) {
    MutexLock lock(mutex_);
    value_ = std::move(value);
  }

  T Take() {
    MutexLock lock(mutex_);
    return std::exchange(value_, T{});
  }

  T Peek() const {
    MutexLock lock(mutex_);
    return value_;
  }

 private:
  mutable Mutex mutex_;
  T value_ GH_GUARDED_BY(mutex_){};
};

}  // namespace gh
