/*
 * Multiplies the alphas of the enabled groups from an object up to its root.
 */
#include "platform/ui/OpacityGroup.h"

#include <algorithm>

#include "platform/core/SceneObject.h"

namespace gh {

void OpacityGroup::Describe(SchemaBuilder<OpacityGroup>& s) { s.Field("alpha", &OpacityGroup::alpha); }

float OpacityGroup::CombinedAlpha(const SceneObject& object) {
  float a = 1.0f;
  for (const SceneObject* o = &object; o; o = o->parent()) {
    // Every component is scanned, so two groups of 0.5 on one object give 0.25; clamping keeps
    // each factor from brightening the result.
    for (size_t i = 0; i < o->componentCount(); ++i) {
      auto* g = dynamic_cast<const OpacityGroup*>(o->component(i));
      if (g && g->enabled()) a *= std::clamp(g->alpha, 0.0f, 1.0f);
    }
  }
  return a;
}

}  // namespace gh
