/*
 * Records key transitions for a frame.
 */
#include "platform/device/Keyboard.h"

namespace gh {

void Keyboard::Press(Key key) {
  // A repeated press of a held key is not a new transition; the test must precede setting held_.
  if (!held_[Index(key)]) wentDown_[Index(key)] = true;
  held_[Index(key)] = true;
}

void Keyboard::Release(Key key) { held_[Index(key)] = false; }

void Keyboard::Reset() {
  held_.reset();
  wentDown_.reset();
}

}  // namespace gh
