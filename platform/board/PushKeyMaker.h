// PushKeyMaker: makes keys for new children, locally and at once, so that a client can name a
// node before anything is written.
//
// A key is 20 characters from an alphabet in ASCII order ("-", digits, upper case, "_", lower
// case): 8 characters of milliseconds since 1970 UTC, then 12 random characters. Keys therefore
// sort by time of making. Within one maker they strictly increase, even when many are made in one
// millisecond or the clock steps back: then the previous key's random part is counted up by one.
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include "platform/core/ThreadSafety.h"

namespace gh {

class PushKeyMaker {
 public:
  static constexpr size_t KEY_LENGTH = 20;
  static constexpr const char* ALPHABET =
      "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

  // nowMs gives the current time in milliseconds since 1970 UTC; the default reads the system
  // clock. Tests pass a fixed clock.
  explicit PushKeyMaker(std::function<int64_t()> nowMs = {});

  std::string MakeKey();

 private:
  Mutex mutex_;
  std::function<int64_t()> nowMs_ GH_GUARDED_BY(mutex_);
  std::mt19937_64 random_ GH_GUARDED_BY(mutex_);
  int64_t lastTime_ GH_GUARDED_BY(mutex_) = -1;
  int lastRandom_[12] GH_GUARDED_BY(mutex_) = {};
};

}  // namespace gh
