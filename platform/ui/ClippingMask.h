// ClippingMask: while enabled, its object and everything under it are drawn, and take input,
// only inside the object's rectangle. Nested masks intersect. Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Schema.h"
#include "platform/ui/Rect.h"

namespace gh {

class ClippingMask : public Component {
 public:
  static void Describe(SchemaBuilder<ClippingMask>&) {}

  // The area `object` is clipped to by the enabled masks on it and its ancestors; false when no
  // mask applies (nothing is clipped).
  static bool ClipOf(const SceneObject& object, Rect& clip);
};

}  // namespace gh
