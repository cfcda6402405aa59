// Rect: an axis-aligned rectangle in canvas units; (x, y) is its bottom-left corner.
#pragma once

#include <algorithm>

#include "platform/ui/Vec2.h"

namespace gh {

struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  float right() const { return x + w; }
  float top() const { return y + h; }
  Vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
  bool empty() const { return w <= 0 || h <= 0; }
  // Inclusive of the bottom-left edges, exclusive of the top-right ones.
  bool Contains(Vec2 p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < top(); }
  // The overlap of two rectangles (empty, with zero size, when they do not overlap).
  Rect Intersect(const Rect& o) const {
    float l = std::max(x, o.x), b = std::max(y, o.y);
    float r = std::min(right(), o.right()), t = std::min(top(), o.top());
    return {l, b, std::max(0.0f, r - l), std::max(0.0f, t - b)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace gh
