// LayoutRect: the rectangle of a UI object, placed inside its parent's rectangle.
//
// Coordinates are canvas units with y growing upward. Anchors (anchorMin, anchorMax) are
// fractions of the parent's rectangle. The laid-out extent is
//     extent = (anchorMax - anchorMin) * parent extent + size
// so an unstretched rectangle (equal anchors) has extent == size, and a stretched one has the
// anchor span plus `size` (which is then the difference from the span). The pivot (fractions of
// the rectangle) is the point `position` places: it sits at `position` from the anchor point
// (the anchors' span at the pivot's fractions). The parent rectangle is the nearest ancestor with
// a LayoutRect, or the canvas for a root (see Canvas); an object carrying a Canvas fills the
// canvas whatever its fields say.
//
// World positions are canvas coordinates (origin at the canvas's bottom-left corner); the local
// position is the pivot relative to the parent's pivot. `rotation` (degrees about the depth axis,
// counter-clockwise, reported in [0, 360)) turns the object's own picture about its pivot; it does
// not move the rectangle or its children, and input uses the unrotated rectangle.
//
// Everything is computed from the fields on demand, so a value read right after a change is
// current. Attaching the component makes it its object's layout slot. Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Schema.h"
#include "platform/ui/Rect.h"
#include "platform/ui/Vec2.h"

namespace gh {

class LayoutRect : public Component {
 public:
  Vec2 anchorMin = {0.5f, 0.5f};
  Vec2 anchorMax = {0.5f, 0.5f};
  Vec2 pivot = {0.5f, 0.5f};
  Vec2 position = {0, 0};
  Vec2 size = {100, 100};

  static void Describe(SchemaBuilder<LayoutRect>& s);

  // The LayoutRect of `object`, or nullptr.
  static LayoutRect* Of(const SceneObject& object);

  // The parent's world rectangle (or the canvas).
  Rect ParentRect() const;
  // This rectangle in world coordinates, given its parent's world rectangle.
  Rect RectIn(const Rect& parent) const;
  Rect worldRect() const { return RectIn(ParentRect()); }
  // The laid-out width and height.
  Vec2 extent() const;

  Vec2 worldPosition() const;
  void SetWorldPosition(Vec2 p);
  Vec2 localPosition() const;
  void SetLocalPosition(Vec2 p);

  void SetSize(Vec2 s) { size = s; }

  float rotation() const { return rotation_; }
  void SetRotation(float degrees);
  void Rotate(float degrees) { SetRotation(rotation_ + degrees); }

 protected:
  void OnAttached() override;
  void OnDestroyed() override;

 private:
  float rotation_ = 0;
};

}  // namespace gh
