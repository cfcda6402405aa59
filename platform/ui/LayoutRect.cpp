/*
 * Computes UI rectangles on demand from anchors, pivot, position and size. worldRect climbs to the
 * nearest ancestor with a layout rectangle, which climbs in turn, so each read costs a walk to the
 * root and nothing is cached. The position setters go the other way, measuring where the pivot is
 * now and shifting `position` by the difference.
 */
#include "platform/ui/LayoutRect.h"

#include <cmath>

#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiCodecs.h"

namespace gh {
namespace {

Vec2 Lerp(Vec2 a, Vec2 b, Vec2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }

}  // namespace

void LayoutRect::Describe(SchemaBuilder<LayoutRect>& s) {
  s.Field("anchorMin", &LayoutRect::anchorMin)
      .Field("anchorMax", &LayoutRect::anchorMax)
      .Field("pivot", &LayoutRect::pivot)
      .Field("position", &LayoutRect::position)
      .Field("size", &LayoutRect::size)
      .Field("rotation", &LayoutRect::rotation_);
}

LayoutRect* LayoutRect::Of(const SceneObject& object) {
  // The cast is unchecked, so the slot must hold nothing but a LayoutRect.
  return static_cast<LayoutRect*>(object.layoutSlot());
}

void LayoutRect::OnAttached() {
  // The first one attached keeps the slot; OnDestroyed therefore clears it only if it is the
  // holder.
  if (!object()->layoutSlot()) object()->SetLayoutSlot(this);
}

void LayoutRect::OnDestroyed() {
  if (object()->layoutSlot() == this) object()->SetLayoutSlot(nullptr);
}

Rect LayoutRect::ParentRect() const {
  for (SceneObject* up = object()->parent(); up; up = up->parent()) {
    if (LayoutRect* r = Of(*up)) return r->worldRect();
  }
  Vec2 canvas = Canvas::SizeFor(Canvas::DEFAULT_REFERENCE);
  return {0, 0, canvas.x, canvas.y};
}

Rect LayoutRect::RectIn(const Rect& parent) const {
  if (const Canvas* canvas = object()->GetComponent<Canvas>()) {
    Vec2 s = canvas->size();
    return {0, 0, s.x, s.y};
  }
  Vec2 parentSize{parent.w, parent.h};
  Vec2 span = (anchorMax - anchorMin);
  // With a parent 1080 wide at x 0, anchors 0 to 1, size -40, pivot 0.5 and position 0, the width
  // is 1040, the anchor point 540 and the left edge 540 - 520 = 20.
  Vec2 ext{span.x * parentSize.x + size.x, span.y * parentSize.y + size.y};
  Vec2 anchorPoint = Vec2{parent.x, parent.y} + Vec2{Lerp(anchorMin, anchorMax, pivot).x *
                                                          parentSize.x,
                                                      Lerp(anchorMin, anchorMax, pivot).y *
                                                          parentSize.y};
  Vec2 pivotPoint = anchorPoint + position;
  return {pivotPoint.x - pivot.x * ext.x, pivotPoint.y - pivot.y * ext.y, ext.x, ext.y};
}

Vec2 LayoutRect::extent() const {
  Rect r = worldRect();
  return {r.w, r.h};
}

Vec2 LayoutRect::worldPosition() const {
  Rect r = worldRect();
  return {r.x + pivot.x * r.w, r.y + pivot.y * r.h};
}

// Position adds directly to the pivot point, so the missing distance can be added to it unscaled.
void LayoutRect::SetWorldPosition(Vec2 p) { position = position + (p - worldPosition()); }

Vec2 LayoutRect::localPosition() const {
  for (SceneObject* up = object()->parent(); up; up = up->parent()) {
    if (LayoutRect* r = Of(*up)) return worldPosition() - r->worldPosition();
  }
  return worldPosition();
}

void LayoutRect::SetLocalPosition(Vec2 p) { position = position + (p - localPosition()); }

void LayoutRect::SetRotation(float degrees) {
  float r = std::fmod(degrees, 360.0f);
  if (r < 0) r += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360 in float, which would break the range
  // below 360; -90 simply becomes 270.
  if (r >= 360.0f) r = 0;
  rotation_ = r;
}

}  // namespace gh
