// RotateAnim: turns its object's picture about the depth axis by `speed` degrees per second of
// frame time, each frame while active (a negative speed turns the other way). Objects without a
// LayoutRect stay as they are. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"

namespace gh {

class RotateAnim : public Behaviour {
 public:
  float speed = 1.0f;

  static void Describe(SchemaBuilder<RotateAnim>& s);

 protected:
  void OnEachFrame() override;
};

}  // namespace gh
