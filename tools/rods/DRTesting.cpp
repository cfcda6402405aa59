/*
 * Maps four keys to pairs of signs and turns both rods by one drawn amount per key; two keys
 * pressed in the same frame start two rotations on each rod.
 */
#include "tools/rods/DRTesting.h"

#include "platform/core/Runtime.h"
#include "platform/device/Keyboard.h"

namespace gh {

void DRTesting::OnEachFrame() {
  struct KeyMotion {
    Key key;
    float left;
    float right;
  };
  static constexpr KeyMotion KEYS[] = {
      {Key::Q, 1, -1}, {Key::W, -1, 1}, {Key::E, -1, -1}, {Key::R, 1, 1}};
  const Keyboard& keyboard = Runtime::Get().services().Get<Keyboard>();
  for (const KeyMotion& k : KEYS) {
    if (!keyboard.WentDown(k.key)) continue;
    const float a = GetRotationAmount();
    RotateRodLeft(k.left * a);
    RotateRodRight(k.right * a);
  }
}

}  // namespace gh
