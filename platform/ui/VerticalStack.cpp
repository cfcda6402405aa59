/*
 * Computes each child's place from a remembered design, not from its current size, so applying it
 * every frame does not accumulate growth. Apply() first calls TakeDesign(), which records the
 * children unless the list is unchanged, then walks the rows from the top down, carrying the
 * growth so far in growthAbove. Needed() measures a child and applies a nested fitted stack first,
 * so heights settle from the inside out. The total ends up in growth_, which an enclosing stack
 * reads through fittedHeight().
 */
#include "platform/ui/VerticalStack.h"

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/TextLabel.h"

namespace gh {
namespace {

bool TopAnchored(const LayoutRect& r) { return r.anchorMin.y == 1 && r.anchorMax.y == 1; }
bool Stretched(const LayoutRect& r) { return r.anchorMin.y == 0 && r.anchorMax.y == 1; }

// Designed offsets compare equal when they are the same to a tenth of a canvas unit.
bool SameRow(float a, float b) { return a > b - 0.1f && a < b + 0.1f; }

}  // namespace

void VerticalStack::Describe(SchemaBuilder<VerticalStack>& s) {
  s.Field("fitContent", &VerticalStack::fitContent)
      .Field("collapseHidden", &VerticalStack::collapseHidden)
      .Operation("Apply", &VerticalStack::Apply)
      .Operation("Redesign", &VerticalStack::Redesign);
}

float VerticalStack::Needed(SceneObject& child) {
  float needed = 0;
  if (VerticalStack* inner = child.GetComponent<VerticalStack>();
      inner && inner->fitContent && inner->IsActiveAndEnabled()) {
    inner->Apply();
    needed = inner->fittedHeight();
  }
  if (const TextLabel* label = child.GetComponent<TextLabel>(); label && label->IsActiveAndEnabled()) {
    needed = std::max(needed, label->PreferredHeight());
  }
  // A stretched label whose size.y is -16 and which prefers 30 needs a parent of 30 + 16 = 46.
  for (size_t i = 0; i < child.childCount(); ++i) {
    const SceneObject& inner = *child.child(i);
    const TextLabel* label = inner.GetComponent<TextLabel>();
    const LayoutRect* r = LayoutRect::Of(inner);
    if (!inner.activeSelf() || !label || !r || r->anchorMin.y != 0 || r->anchorMax.y != 1) continue;
    // A stretched label is its parent's height plus its own size; the parent needs the rest.
    needed = std::max(needed, label->PreferredHeight() - r->size.y);
  }
  return needed;
}

void VerticalStack::TakeDesign() {
  const SceneObject& self = *object();
  bool same = design_.size() == self.childCount();
  // Compares identity and order; a child added, removed or reordered makes the whole design be
  // taken again.
  for (size_t i = 0; same && i < design_.size(); ++i) same = design_[i].object == self.child(i);
  if (same) return;
  design_.clear();
  design_.reserve(self.childCount());
  for (size_t i = 0; i < self.childCount(); ++i) {
    const SceneObject* child = self.child(i);
    const LayoutRect* r = LayoutRect::Of(*child);
    Design d{child, 0, 0, 0};
    if (r) {
      d.height = r->size.y;
      d.positionY = r->position.y;
      // Top edge as a distance below the stack's top, for a child anchored there: position -40,
      // pivot 0.5 and height 20 give 30.
      d.top = -(r->position.y + (1 - r->pivot.y) * r->size.y);
    }
    design_.push_back(d);
  }
  // Taken once and kept through Redesign(), because with fitContent Apply() overwrites the
  // object's own height and a later reading would include growth.
  if (!own_.taken) {
    if (const LayoutRect* r = LayoutRect::Of(self)) own_ = {true, r->size.y};
  }
}

float VerticalStack::NextTop(float top) const {
  float next = 0, tallest = 0;
  bool found = false;
  for (const Design& d : design_) {
    if (SameRow(d.top, top)) tallest = std::max(tallest, d.height);
    if (d.top > top + 0.1f && (!found || d.top < next)) next = d.top, found = true;
  }
  return found ? next : top + tallest;
}

void VerticalStack::Apply() {
  const SceneObject& self = *object();
  TakeDesign();
  // Rows in the order of their designed tops; children are visited in that order, each row's
  // growth known before the rows below it move.
  float growthAbove = 0;
  size_t placed = 0;
  float lastTop = 0;
  bool first = true;
  while (placed < design_.size()) {
    // The next row: the least designed top not yet placed.
    float top = 0;
    bool found = false;
    for (size_t i = 0; i < design_.size(); ++i) {
      const Design& d = design_[i];
      if (!(first || d.top > lastTop + 0.1f)) continue;
      if (!found || d.top < top) top = d.top, found = true;
    }
    if (!found) break;
    first = false;
    lastTop = top;
    float rowGrowth = 0;
    bool shown = false;
    for (size_t i = 0; i < design_.size(); ++i) {
      const Design& d = design_[i];
      if (!SameRow(d.top, top)) continue;
      // Hidden children and those without a rectangle count as placed too, or the loop would keep
      // looking for them.
      ++placed;
      SceneObject& child = *self.child(i);
      LayoutRect* r = LayoutRect::Of(child);
      if (!r || !child.activeSelf()) continue;
      shown = true;
      if (Stretched(*r)) {
        // Keeps its foot; its top goes down with the rows above.
        const float size = d.height - growthAbove;
        // With y lowered by the pivot's share, the foot stays: growth 20 at pivot 0.5 cuts size by
        // 20 and y by 10.
        const float y = d.positionY - r->pivot.y * growthAbove;
        if (r->size.y != size) r->size.y = size;
        if (r->position.y != y) r->position.y = y;
        continue;
      }
      if (!TopAnchored(*r)) continue;
      float height = d.height;
      if (r->pivot.y == 1) {
        // Only a top pivot lets the height grow downward without moving the top edge.
        height = std::max(d.height, Needed(child));
        if (r->size.y != height) r->size.y = height;
        rowGrowth = std::max(rowGrowth, height - d.height);
      }
      const float y = d.positionY - growthAbove;
      if (r->position.y != y) r->position.y = y;
    }
    // A hidden row at 40 with the next at 90 gives -50, closing the gap as well.
    if (!shown && collapseHidden) rowGrowth = -(NextTop(top) - top);
    growthAbove += rowGrowth;
  }
  growth_ = growthAbove;
  if (fitContent && own_.taken) {
    if (LayoutRect* r = LayoutRect::Of(self); r && r->size.y != own_.sizeY + growthAbove) {
      r->size.y = own_.sizeY + growthAbove;
    }
  }
}

}  // namespace gh
