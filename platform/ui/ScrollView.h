// ScrollView: vertical content moving inside a viewport.
//
// `content` is the moving rectangle (usually a child of the viewport, anchored to its top);
// `viewport` is the visible window (this object's rectangle unless set). The scroll offset is
// how far the content's top edge is above the viewport's top edge; its range is 0 to R, where
// R = max(content height - viewport height, 0).
//
// Normalized vertical position: 1 at the top end (offset 0) and 0 at the bottom end (offset R),
// i.e. 1 - offset / R. Past either end (while pulled, or springing back) it goes above 1 or
// below 0. When the content is no taller than the viewport (R = 0) the position is 1 at rest,
// 1 + pull / viewport height when pulled down past the top, and -pull / viewport height when
// pulled up past the bottom. The horizontal position is always 0 (vertical scrolling only).
//
// Movement: a drag moves the content with the pointer (past the ends with a rubber-band
// resistance); on release it keeps its speed and slows down (`decelerationRate`: fraction of
// speed left after one second) when `inertia` is on, and a position past an end springs back
// over about `elasticity` seconds. The wheel moves it by `scrollSensitivity` units per notch.
// StopMovement() drops the speed. Each frame in which the normalized position changed raises
// onValueChanged with (x, y) once, after the movement step. Setting the position moves the
// content at once. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Vec2.h"

namespace gh {

class ScrollView : public Behaviour {
 public:
  Ref<LayoutRect> content;
  Ref<LayoutRect> viewport;
  bool inertia = true;
  float decelerationRate = 0.135f;
  float elasticity = 0.1f;
  float scrollSensitivity = 120.0f;
  Event<Vec2> onValueChanged;

  static void Describe(SchemaBuilder<ScrollView>& s);

  Vec2 normalizedPosition() const { return {0, verticalNormalizedPosition()}; }
  float verticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float y);
  void SetNormalizedPosition(Vec2 p) { SetVerticalNormalizedPosition(p.y); }
  void StopMovement() { velocity_ = 0; }
  // Offset speed in canvas units per second (positive: content moving up).
  float velocity() const { return velocity_; }
  bool dragging() const { return dragging_; }

  // Pointer input (UiInput): a drag began, moved by `dy` canvas units (upward positive), ended.
  void BeginDrag();
  void Drag(float dy);
  void EndDrag();
  // Wheel notches (positive: toward the top end).
  void Scroll(float notches);
  // Moves the content the least that shows all of `world` (a world rectangle inside the
  // content) in the viewport, or its top when it is taller; stays within 0..R and stops any
  // movement. The keyboard focus calls it for the control it moves to.
  void Reveal(const Rect& world);

  // The current offset and its range (0..R), and the viewport's height.
  float offset() const;
  float range() const;
  float viewportHeight() const;

 protected:
  void OnEachFrame() override;
  void OnDisabled() override;

 private:
  LayoutRect* Viewport() const;
  void SetOffset(float o);
  float Rubber(float past) const;

  bool dragging_ = false;
  float dragStart_ = 0;
  float dragTotal_ = 0;
  float velocity_ = 0;
  float lastOffset_ = 0;
  float springSpeed_ = 0;
  bool haveLast_ = false;
  float lastRaised_ = 0;
  bool raisedOnce_ = false;
};

}  // namespace gh
