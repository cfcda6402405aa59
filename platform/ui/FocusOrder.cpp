/*
 * Builds the keyboard's list of stops by walking the UI tree, testing each control with the same
 * hit test a pointer uses, and sorting the survivors into rows. Collect first gathers candidates
 * in walk order with their rectangles turned into window pixels, then drops scroll views that
 * contain another stop, and only then orders what is left. The list is a snapshot holding raw
 * component pointers, so collect it again after the scene changes.
 */
#include "platform/ui/FocusOrder.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiWalk.h"

namespace gh {
namespace {

bool IsWithin(const SceneObject* object, const SceneObject& ancestor) {
  for (; object; object = object->parent()) {
    if (object == &ancestor) return true;
  }
  return false;
}

// Whether a pointer pressed at the canvas point `p` of `place`'s canvas lands within `owner`.
bool LandsWithin(const UiInput& input, const UiPlace& place, Vec2 p, const SceneObject& owner) {
  // Canvas y grows upward and window y downward, hence the flip. With a canvas height of 1920 and
  // scale 0.5, the point (100, 1900) becomes pixel (50, 10).
  const Vec2 pixel{p.x * place.scale, (place.canvasHeight - p.y) * place.scale};
  const Vec2 screen = Canvas::screenPixels();
  if (pixel.x < 0 || pixel.y < 0 || pixel.x >= screen.x || pixel.y >= screen.y) return false;
  Graphic* hit = input.HitTest(pixel);
  // A hit on a descendant counts too, so a label or picture drawn over its own button does not
  // block it.
  return hit && IsWithin(hit->object(), owner);
}

bool SameRow(const Rect& a, const Rect& b) {
  // The overlap is negative when the two are apart. For spans 10 to 50 and 30 to 130 it is 20,
  // exactly half of the smaller height 40, so they are separate rows; it must exceed half.
  const float overlap = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return overlap > 0.5f * std::min(a.h, b.h);
}

}  // namespace

ScrollView* FocusOrder::ScrollViewOf(SceneObject* object) {
  for (SceneObject* o = object; o; o = o->parent()) {
    // A disabled or inactive scroll view does not end the search; one further up may still match.
    if (auto* v = o->GetComponent<ScrollView>(); v && v->IsActiveAndEnabled()) return v;
  }
  return nullptr;
}

int FocusOrder::IndexOf(const std::vector<FocusStop>& stops, const Component* control) {
  for (size_t i = 0; i < stops.size(); ++i) {
    if (stops[i].control == control) return static_cast<int>(i);
  }
  return -1;
}

std::vector<FocusStop> FocusOrder::Collect(Runtime& runtime, const UiInput& input) {
  std::vector<FocusStop> stops;
  std::vector<ScrollView*> views;
  WalkUi(runtime, false, [&](SceneObject& object, const UiPlace& place) {
    if (place.alpha <= 0) return false;
    if (!LayoutRect::Of(object)) return true;
    Component* control = nullptr;
    bool cancel = false;
    // One object gives at most one stop, with button before text input before scroll view; a
    // button that is not interactable falls through to the later tests.
    if (auto* b = object.GetComponent<Button>(); b && b->IsActiveAndEnabled() && b->interactable()) {
      control = b;
      cancel = b->cancel;
    } else if (auto* t = object.GetComponent<TextInput>(); t && t->Shown() && t->takesInput) {
      control = t;
    } else if (auto* v = object.GetComponent<ScrollView>(); v && v->IsActiveAndEnabled()) {
      control = v;
    }
    if (!control) return true;
    const Vec2 centre = place.rect.center();
    bool reachable = false;
    if (!place.clipped || place.clip.Contains(centre)) {
      // The search starts at the parent so that a scroll view is never taken as its own container.
      reachable = LandsWithin(input, place, centre, object);
    } else if (ScrollView* view = ScrollViewOf(object.parent())) {
      // Scrolled out of sight: reachable when its scroll view is.
      const Rect& clip = place.clip;
      const Vec2 inside{std::clamp(centre.x, clip.x + 1, clip.right() - 1),
                        std::clamp(centre.y, clip.y + 1, clip.top() - 1)};
      reachable = !clip.empty() && LandsWithin(input, place, inside, *view->object());
    }
    if (!reachable) return true;
    const Rect& r = place.rect;
    FocusStop stop{control, {r.x * place.scale, (place.canvasHeight - r.top()) * place.scale,
                             r.w * place.scale, r.h * place.scale},
                   cancel, Canvas::RightToLeftAt(object)};
    if (auto* v = dynamic_cast<ScrollView*>(control)) views.push_back(v);
    stops.push_back(stop);
    return true;
  });
  // A scroll view that holds controls is moved through by them, not focused itself.
  std::erase_if(stops, [&](const FocusStop& s) {
    // With a button inside a view inside another view, both views go and the button stays.
    auto* view = dynamic_cast<ScrollView*>(s.control);
    if (!view) return false;
    return std::any_of(stops.begin(), stops.end(), [&](const FocusStop& o) {
      return o.control != view && IsWithin(o.control->object(), *view->object());
    });
  });
  // Sorting by top edge first puts the members of a row next to each other, which the row scan
  // below relies on; equal tops keep their walk order.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const FocusStop& a, const FocusStop& b) { return a.pixels.y < b.pixels.y; });
  // Rows: each row starts at its topmost control and takes those level with it.
  for (size_t begin = 0; begin < stops.size();) {
    // Each candidate is compared with the row's first control, not its neighbour, so a staircase
    // of slightly lower controls cannot chain into one long row.
    size_t end = begin + 1;
    while (end < stops.size() && SameRow(stops[begin].pixels, stops[end].pixels)) ++end;
    const bool rightToLeft = stops[begin].rightToLeft;
    std::stable_sort(stops.begin() + static_cast<std::ptrdiff_t>(begin),
                     stops.begin() + static_cast<std::ptrdiff_t>(end),
                     [rightToLeft](const FocusStop& a, const FocusStop& b) {
                       // Right to left compares right edges: controls ending at 900 and 400 come
                       // in that order, whatever their widths.
                       return rightToLeft ? a.pixels.right() > b.pixels.right() : a.pixels.x < b.pixels.x;
                     });
    begin = end;
  }
  return stops;
}

}  // namespace gh
