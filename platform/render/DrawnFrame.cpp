/*
 * Works out how much of an object is still seen in a recorded frame: Visible() finds the object's
 * element, Uncovered() takes away the opaque pieces drawn from that element on, and the remaining
 * parts are joined into one box.
 */
#include "platform/render/DrawnFrame.h"

#include <algorithm>

#include "platform/render/OcclusionPlan.h"
#include "platform/ui/TapReach.h"

namespace gh {

PixelRect PixelRect::Intersect(const PixelRect& o) const {
  const int l = std::max(x, o.x), t = std::max(y, o.y);
  const int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
  // Rectangles that only touch do not overlap: x 0, w 10 against x 10 gives l = r = 10, so the
  // size becomes zero.
  if (r <= l || b <= t) return {l, t, 0, 0};
  return {l, t, r - l, b - t};
}

PixelRect PixelRect::Union(const PixelRect& o) const {
  // Without these checks the empty box at 0, 0 that Visible() starts from would stretch its result
  // to the origin.
  if (o.empty()) return *this;
  if (empty()) return o;
  const int l = std::min(x, o.x), t = std::min(y, o.y);
  return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
}

const DrawnFrame::Element* DrawnFrame::Find(const SceneObject& object) const {
  for (const Element& e : elements) {
    if (e.object == &object) return &e;
  }
  return nullptr;
}

std::vector<PixelRect> DrawnFrame::Uncovered(PixelRect area, size_t after, const SceneObject& owner,
                                             const std::function<bool(const Piece&)>& ignore) const {
  std::vector<PixelRect> out;
  if (area.empty()) return out;
  OcclusionPlan plan;
  plan.Add({area.x, area.y, area.w, area.h});
  for (size_t i = after; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (!p.opaque || p.cover.empty()) continue;
    if (IsWithin(elements[p.element].object, owner)) continue;
    if (ignore && ignore(p)) continue;
    plan.Add({p.cover.x, p.cover.y, p.cover.w, p.cover.h});
  }
  for (const SDL_Rect& r : plan.Uncovered(0)) out.push_back({r.x, r.y, r.w, r.h});
  return out;
}

std::optional<PixelRect> DrawnFrame::Visible(const SceneObject& object) const {
  const Element* e = Find(object);
  if (!e) return std::nullopt;
  PixelRect box;
  // The box may span covered pixels: parts at x 0 to 10 and 90 to 100 give one 100 wide.
  for (const PixelRect& part : Uncovered(e->shown, e->firstPiece, object)) box = box.Union(part);
  if (box.empty()) return std::nullopt;
  return box;
}

}  // namespace gh
