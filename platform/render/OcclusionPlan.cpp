#include "platform/render/OcclusionPlan.h"

#include <algorithm>

namespace gh {
namespace {

bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }

// The overlap of a and b; false when they do not overlap.
bool Overlap(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= left || bottom <= top) return false;
  out = {left, top, right - left, bottom - top};
  return true;
}

}  // namespace

OcclusionPlan::OcclusionPlan() {
  parts_.reserve(MAX_PARTS);
  next_.reserve(MAX_PARTS);
}

size_t OcclusionPlan::Add(const SDL_Rect& area) {
  areas_.push_back(area);
  return areas_.size() - 1;
}

const std::vector<SDL_Rect>& OcclusionPlan::Uncovered(size_t index) {
  const SDL_Rect whole = areas_[index];
  parts_.clear();
  if (Empty(whole)) return parts_;
  parts_.push_back(whole);
  SDL_Rect o;
  for (size_t later = index + 1; later < areas_.size() && !parts_.empty(); ++later) {
    const SDL_Rect& cover = areas_[later];
    if (!Overlap(whole, cover, o)) continue;
    next_.clear();
    for (const SDL_Rect& p : parts_) {
      if (next_.size() + 4 > MAX_PARTS) {
        parts_.assign(1, whole);
        return parts_;
      }
      if (!Overlap(p, cover, o)) {
        next_.push_back(p);
        continue;
      }
      // What is left of p around the overlap: the bands above and below it, then the pieces to
      // its left and right.
      if (o.y > p.y) next_.push_back({p.x, p.y, p.w, o.y - p.y});
      if (o.y + o.h < p.y + p.h) next_.push_back({p.x, o.y + o.h, p.w, p.y + p.h - o.y - o.h});
      if (o.x > p.x) next_.push_back({p.x, o.y, o.x - p.x, o.h});
      if (o.x + o.w < p.x + p.w) next_.push_back({o.x + o.w, o.y, p.x + p.w - o.x - o.w, o.h});
    }
    std::swap(parts_, next_);
  }
  return parts_;
}

}  // namespace gh
