// OpacityGroup: an opacity from 0 (invisible) to 1 (fully shown) applied to its object and
// everything under it; nested groups multiply. A subtree whose combined opacity is 0 takes no
// input. A disabled group has no effect. Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Schema.h"

namespace gh {

class OpacityGroup : public Component {
 public:
  float alpha = 1.0f;

  static void Describe(SchemaBuilder<OpacityGroup>& s);

  // The product of the enabled groups on `object` and its ancestors.
  static float CombinedAlpha(const SceneObject& object);
};

}  // namespace gh
