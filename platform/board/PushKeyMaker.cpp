#include "platform/board/PushKeyMaker.h"

#include <chrono>

namespace gh {

PushKeyMaker::PushKeyMaker(std::function<int64_t()> nowMs) : nowMs_(std::move(nowMs)) {
  if (!nowMs_) {
    nowMs_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  std::random_device device;
  random_.seed((static_cast<uint64_t>(device()) << 32) ^ device());
}

std::string PushKeyMaker::MakeKey() {
  MutexLock lock(mutex_);
  int64_t now = nowMs_();
  if (now > lastTime_) {
    lastTime_ = now;
    for (int& digit : lastRandom_) digit = static_cast<int>(random_() % 64);
  } else {
    // Same millisecond (or the clock went back): count the random part up by one, carrying into
    // the time part if all twelve digits were at their largest.
    int i = 11;
    while (i >= 0 && lastRandom_[i] == 63) lastRandom_[i--] = 0;
    if (i >= 0) {
      ++lastRandom_[i];
    } else {
      ++lastTime_;
    }
  }
  std::string key(KEY_LENGTH, '-');
  int64_t time = lastTime_;
  for (int i = 7; i >= 0; --i) {
    key[i] = ALPHABET[time % 64];
    time /= 64;
  }
  for (int i = 0; i < 12; ++i) key[8 + i] = ALPHABET[lastRandom_[i]];
  return key;
}

}  // namespace gh
