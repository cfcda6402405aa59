/*
 * Moves the content rectangle vertically in answer to drags, wheel notches, position calls and a
 * step each frame. The offset is not stored: offset() measures it from the two world rectangles,
 * and SetOffset() shifts the content by the difference, so a change of layout shows in the next
 * reading. Input moves the content at once; OnEachFrame() then samples the drag speed, springs
 * back or coasts, and last compares the position to raise the event.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/core/SceneObject.h"
#include "platform/ui/UiCodecs.h"

namespace gh {
namespace {

// A critically damped approach of `current` to `target` taking about `time` seconds; `speed`
// carries the rate between calls.
float Approach(float current, float target, float& speed, float time, float dt) {
  // The floor keeps omega finite when `time` is 0.
  time = std::max(0.0001f, time);
  float omega = 2.0f / time;
  float x = omega * dt;
  float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (speed + omega * change) * dt;
  speed = (speed - omega * temp) * e;
  float result = target + (change + temp) * e;
  // True once the step has passed or met the target; it then lands exactly there, so the spring
  // cannot swing to the other side.
  if ((target - current > 0) == (result > target)) {
    result = target;
    speed = 0;
  }
  return result;
}

}  // namespace

void ScrollView::Describe(SchemaBuilder<ScrollView>& s) {
  s.Field("content", &ScrollView::content)
      .Field("viewport", &ScrollView::viewport)
      .Field("inertia", &ScrollView::inertia)
      .Field("decelerationRate", &ScrollView::decelerationRate)
      .Field("elasticity", &ScrollView::elasticity)
      .Field("scrollSensitivity", &ScrollView::scrollSensitivity)
      .Field("onValueChanged", &ScrollView::onValueChanged)
      .Operation("StopMovement", &ScrollView::StopMovement)
      .Operation("SetVerticalNormalizedPosition", &ScrollView::SetVerticalNormalizedPosition);
}

LayoutRect* ScrollView::Viewport() const {
  if (LayoutRect* v = viewport.get()) return v;
  return LayoutRect::Of(*object());
}

float ScrollView::viewportHeight() const {
  LayoutRect* v = Viewport();
  return v ? v->worldRect().h : 0;
}

float ScrollView::offset() const {
  LayoutRect* c = content.get();
  LayoutRect* v = Viewport();
  if (!c || !v) return 0;
  return c->worldRect().top() - v->worldRect().top();
}

float ScrollView::range() const {
  LayoutRect* c = content.get();
  if (!c) return 0;
  return std::max(0.0f, c->worldRect().h - viewportHeight());
}

// With R = 400, offset 100 gives 0.75. With R = 0 and a viewport of 200, offset -50 gives 1.25 and
// offset 50 gives -0.25.
float ScrollView::verticalNormalizedPosition() const {
  const float o = offset(), r = range();
  if (r > 0) return 1.0f - o / r;
  const float v = viewportHeight();
  if (v <= 0) return 1.0f;
  return o <= 0 ? 1.0f - o / v : -o / v;
}

void ScrollView::Reveal(const Rect& world) {
  LayoutRect* v = Viewport();
  if (!v || !content.get()) return;
  const Rect view = v->worldRect();
  float o = offset();
  if (world.y < view.y) o += view.y - world.y;
  // Moving the content up by d moves the rectangle up by d as well.
  const float top = world.top() + (o - offset());
  // Runs after the bottom edge is handled, so the top wins when both edges cannot fit.
  if (top > view.top()) o -= top - view.top();
  velocity_ = 0;
  SetOffset(std::clamp(o, 0.0f, range()));
}

void ScrollView::SetOffset(float o) {
  LayoutRect* c = content.get();
  if (!c) return;
  c->position.y += o - offset();
}

// The position is not clamped: with R = 400, y = 1.25 sets offset -100, which later frames spring
// back.
void ScrollView::SetVerticalNormalizedPosition(float y) {
  const float r = range();
  if (r > 0) {
    SetOffset((1.0f - y) * r);
  } else {
    const float v = viewportHeight();
    SetOffset(y >= 1.0f ? (1.0f - y) * v : -y * v);
  }
}

// Maps a pull to a shorter one that approaches, but does not reach, the viewport height: 100 past
// the end of a 200 high viewport gives about 43. The minimum height of 1 avoids dividing by zero.
float ScrollView::Rubber(float past) const {
  const float v = std::max(1.0f, viewportHeight());
  const float sign = past < 0 ? -1.0f : 1.0f;
  return sign * (1.0f - 1.0f / (std::fabs(past) * 0.55f / v + 1.0f)) * v;
}

void ScrollView::BeginDrag() {
  dragging_ = true;
  dragStart_ = offset();
  dragTotal_ = 0;
  velocity_ = 0;
  springSpeed_ = 0;
}

void ScrollView::Drag(float dy) {
  if (!dragging_) return;
  dragTotal_ += dy;
  // The resistance is worked out from the whole drag, not added step by step, so moving the
  // pointer back retraces the same offsets.
  const float raw = dragStart_ + dragTotal_, r = range();
  if (raw < 0) {
    SetOffset(Rubber(raw));
  } else if (raw > r) {
    SetOffset(r + Rubber(raw - r));
  } else {
    SetOffset(raw);
  }
}

void ScrollView::EndDrag() { dragging_ = false; }

void ScrollView::Scroll(float notches) {
  const float r = range(), o = offset();
  const float target = o - notches * scrollSensitivity;
  // Inside the range the wheel moves freely; past an end it meets the same resistance as a drag.
  if (target < 0) {
    // Only the part beyond the end is resisted: from offset 40, a notch of 120 aims at -80, and a
    // 200 high viewport lets it reach about -36.
    SetOffset(std::min(o, 0.0f) + Rubber(std::min(target - std::min(o, 0.0f), 0.0f)));
  } else if (target > r) {
    SetOffset(std::max(o, r) + Rubber(std::max(target - std::max(o, r), 0.0f)));
  } else {
    SetOffset(target);
  }
  velocity_ = 0;
}

void ScrollView::OnDisabled() {
  dragging_ = false;
  velocity_ = 0;
}

void ScrollView::OnEachFrame() {
  const float dt = DeltaTime();
  if (content && dt > 0) {
    const float r = range();
    float o = offset();
    if (dragging_) {
      // A speed needs an earlier offset, so the first frame only records one.
      if (haveLast_) {
        const float instant = (o - lastOffset_) / dt;
        // Smooths the pointer's speed: a frame of 0.02 s closes a fifth of the gap, and one of 0.1
        // s or more takes the new speed whole.
        velocity_ += (instant - velocity_) * std::min(1.0f, dt * 10.0f);
      }
    } else if (o < 0 || o > r) {
      const float bound = o < 0 ? 0 : r;
      // The spring starts with the release or coasting speed, so content flung past an end carries
      // on before it turns; 0 stands for a spring without a speed of its own.
      springSpeed_ = springSpeed_ == 0 ? velocity_ : springSpeed_;
      velocity_ = 0;
      SetOffset(Approach(o, bound, springSpeed_, elasticity, dt));
    } else {
      springSpeed_ = 0;
      if (inertia && velocity_ != 0) {
        // The power of dt makes the slowdown independent of frame rate: at 0.135, a speed of 1000
        // is 135 after one second.
        velocity_ *= std::pow(decelerationRate, dt);
        if (std::fabs(velocity_) < 1.0f) velocity_ = 0;
        SetOffset(o + velocity_ * dt);
      } else {
        velocity_ = 0;
      }
    }
    lastOffset_ = offset();
    haveLast_ = true;
  }
  const float y = verticalNormalizedPosition();
  // The first frame only notes the position, so the starting position raises no event.
  if (!raisedOnce_) {
    raisedOnce_ = true;
    lastRaised_ = y;
  } else if (y != lastRaised_) {
    lastRaised_ = y;
    onValueChanged.Raise(Vec2{0, y});
  }
}

}  // namespace gh
