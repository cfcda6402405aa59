// Keyboard: which keys are held and which went down during the current frame.
//
// The input step of each frame (the window's event pump, or the automation driver) calls
// BeginFrame() and then Press()/Release() for the key transitions it saw; behaviours then ask
// WentDown(key) ("did this key go down this frame") and IsHeld(key). Main() is the one keyboard
// of the process. Main thread only.
#pragma once

#include <bitset>

#include "platform/device/Key.h"

namespace gh {

class Keyboard {
 public:
  static Keyboard& Main();

  // Forgets the previous frame's transitions; held keys stay held.
  void BeginFrame() { wentDown_.reset(); }
  void Press(Key key);
  void Release(Key key);
  // Releases every key (the window lost focus, or a test starts afresh).
  void Reset();

  bool WentDown(Key key) const { return wentDown_[Index(key)]; }
  bool IsHeld(Key key) const { return held_[Index(key)]; }

 private:
  static size_t Index(Key key) { return static_cast<size_t>(key); }
  std::bitset<static_cast<size_t>(Key::Count)> held_;
  std::bitset<static_cast<size_t>(Key::Count)> wentDown_;
};

}  // namespace gh
