// HandOffLink: a weak link to a behaviour's text hand-off slot that any thread may use.
//
// A behaviour that owns a HandOffSlot<std::string> also owns a link to it and cuts the link in
// its destructor (Cut()). Code that completes on a worker thread takes the link (a shared_ptr)
// on the main thread when it starts its request, and later calls Store(): the text reaches the
// slot if its owner still lives, and is dropped otherwise. Store() and Cut() exclude each other,
// so a store never touches a destroyed slot. Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/core/HandOffSlot.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class HandOffLink {
 public:
  explicit HandOffLink(HandOffSlot<std::string>& slot) : slot_(&slot) {}

  // Returns false when the slot's owner is gone (the text is dropped).
  bool Store(std::string text) {
    MutexLock lock(mutex_);
    if (!slot_) return false;
    slot_->Store(std::move(text));
    return true;
  }

  void Cut() {
    MutexLock lock(mutex_);
    slot_ = nullptr;
  }

 private:
  Mutex mutex_;
  HandOffSlot<std::string>* slot_ GH_GUARDED_BY(mutex_);
};

}  // namespace gh
