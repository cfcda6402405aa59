/*
 * Folds the rectangles of the enabled masks from an object up to its root into one; a mask without
 * a layout rectangle is skipped.
 */
#include "platform/ui/ClippingMask.h"

#include "platform/core/SceneObject.h"
#include "platform/ui/LayoutRect.h"

namespace gh {

bool ClippingMask::ClipOf(const SceneObject& object, Rect& clip) {
  bool clipped = false;
  for (const SceneObject* o = &object; o; o = o->parent()) {
    auto* mask = o->GetComponent<ClippingMask>();
    LayoutRect* rect = LayoutRect::Of(*o);
    if (!mask || !mask->enabled() || !rect) continue;
    Rect r = rect->worldRect();
    // The first mask overwrites `clip`, so its incoming value never matters, and with no mask it
    // stays untouched.
    clip = clipped ? clip.Intersect(r) : r;
    clipped = true;
  }
  return clipped;
}

}  // namespace gh
