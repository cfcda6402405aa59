// Keyboard: which keys are held and which went down during the current frame.
//
// The input step of each frame (the window's event pump, or the automation driver) calls
// BeginFrame() and then Press()/Release() for the key transitions it saw; behaviours then ask
// WentDown(key) ("did this key go down this frame") and IsHeld(key). The runtime's services hold the
// keyboard (a fresh one, nothing held, is made on first use). Main thread only.
#pragma once

#include <bitset>
#include <memory>

#include "platform/device/Key.h"

namespace gh {

class Keyboard {
 public:
  // The keyboard the runtime's services make on first use.
  static std::unique_ptr<Keyboard> MakeDefault() { return std::make_unique<Keyboard>(); }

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
