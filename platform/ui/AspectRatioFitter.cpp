/*
 * Derives one side of the object's LayoutRect from the other, or both from the parent, and writes
 * the result back as a size relative to the anchors. An object with no LayoutRect or a ratio that
 * is not positive is left alone.
 */
#include "platform/ui/AspectRatioFitter.h"

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/ui/LayoutRect.h"

namespace gh {

void AspectRatioFitter::Describe(SchemaBuilder<AspectRatioFitter>& s) {
  s.Field("mode", &AspectRatioFitter::mode)
      .Field("aspectRatio", &AspectRatioFitter::aspectRatio)
      .Operation("Apply", &AspectRatioFitter::Apply);
}

void AspectRatioFitter::Apply() {
  LayoutRect* rect = LayoutRect::Of(*object());
  if (!rect || aspectRatio <= 0 || mode == AspectMode::None) return;
  switch (mode) {
    case AspectMode::None:
      return;
    case AspectMode::WidthControlsHeight: {
      Rect parent = rect->ParentRect();
      // The anchors already stretch the rectangle by this much, so it is taken off: in a parent
      // 400 high with anchors 0 to 0.5, a width of 300 at ratio 1 stores 300 - 200 = 100.
      float span = (rect->anchorMax.y - rect->anchorMin.y) * parent.h;
      rect->size.y = rect->extent().x / aspectRatio - span;
      return;
    }
    case AspectMode::HeightControlsWidth: {
      Rect parent = rect->ParentRect();
      float span = (rect->anchorMax.x - rect->anchorMin.x) * parent.w;
      rect->size.x = rect->extent().y * aspectRatio - span;
      return;
    }
    case AspectMode::FitInParent:
    case AspectMode::EnvelopeParent: {
      Rect parent = rect->ParentRect();
      if (parent.w <= 0 || parent.h <= 0) return;
      // For a 400 x 300 parent and ratio 1, fitting takes the height and gives 300 x 300, while
      // enveloping takes the width and gives 400 x 400.
      const bool widthLimits = (parent.w / parent.h > aspectRatio) ==
                               (mode == AspectMode::EnvelopeParent);
      Vec2 s = widthLimits ? Vec2{parent.w, parent.w / aspectRatio}
                           : Vec2{parent.h * aspectRatio, parent.h};
      // Anchors that meet in one point add no stretch, so the size set below is the full size.
      rect->anchorMin = rect->anchorMax = rect->pivot = {0.5f, 0.5f};
      rect->position = {0, 0};
      rect->size = s;
      return;
    }
  }
}

}  // namespace gh
