/*
 * Finds out whether a tap at an object's centre would land on it, and gives the first reason why
 * not. Checks of the object's own state come first, since they need no position. The centre is
 * then tested against masks in world coordinates, and against the screen and the input hit test in
 * pixels. Refusals from that point on carry the pixel.
 */
#include "platform/ui/TapReach.h"

#include "platform/core/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/UiInput.h"

namespace gh {
namespace {

// Searches depth first and stops at the first match. An inactive object rules out its whole
// branch.
bool ShowsInputTaker(const SceneObject& object) {
  if (!object.activeInHierarchy()) return false;
  for (size_t i = 0; i < object.componentCount(); ++i) {
    auto* g = dynamic_cast<const Graphic*>(object.component(i));
    if (g && g->takesInput && g->Shown()) return true;
  }
  for (size_t i = 0; i < object.childCount(); ++i) {
    if (ShowsInputTaker(*object.child(i))) return true;
  }
  return false;
}

TapReach Refused(TapRefusal refusal, std::string reason, Vec2 pixel = {}) {
  return {refusal, pixel, std::move(reason)};
}

}  // namespace

// A null `object` gives false.
bool IsWithin(const SceneObject* object, const SceneObject& ancestor) {
  for (; object; object = object->parent()) {
    if (object == &ancestor) return true;
  }
  return false;
}

TapReach ReachByTap(SceneObject& object, const UiInput& input) {
  const std::string path = object.Path();
  if (!object.activeInHierarchy()) return Refused(TapRefusal::Inactive, path + " is inactive");
  LayoutRect* rect = LayoutRect::Of(object);
  if (!rect) return Refused(TapRefusal::NoRectangle, path + " has no layout rectangle");
  if (Button* b = object.GetComponent<Button>()) {
    if (!b->enabled()) return Refused(TapRefusal::Disabled, path + ": its button is disabled");
    if (!b->interactable()) return Refused(TapRefusal::NotInteractable, path + " is not interactable");
  }
  if (OpacityGroup::CombinedAlpha(object) <= 0) {
    return Refused(TapRefusal::Hidden, path + " is hidden (opacity 0)");
  }
  if (!ShowsInputTaker(object)) {
    return Refused(TapRefusal::Hidden, path + " is hidden (nothing shown on it takes input)");
  }
  const Vec2 centre = rect->worldRect().center();
  const Vec2 pixel = UiInput::PixelOf(object, centre);
  // Starts at the object itself, so its own mask counts too; a mask without a layout rectangle
  // clips nothing here.
  for (SceneObject* up = &object; up; up = up->parent()) {
    auto* mask = up->GetComponent<ClippingMask>();
    LayoutRect* maskRect = LayoutRect::Of(*up);
    if (mask && mask->enabled() && maskRect && !maskRect->worldRect().Contains(centre)) {
      return Refused(TapRefusal::Clipped,
                     path + " is clipped away (its centre is outside the clipping mask of " +
                         up->Path() + ")",
                     pixel);
    }
  }
  const Vec2 screen = Canvas::screenPixels();
  // The far edges are excluded: on a screen 1920 wide, x = 1920 is already off.
  if (pixel.x < 0 || pixel.y < 0 || pixel.x >= screen.x || pixel.y >= screen.y) {
    return Refused(TapRefusal::OffScreen, path + " is off screen", pixel);
  }
  Graphic* hit = input.HitTest(pixel);
  if (!hit) return Refused(TapRefusal::NothingThere, path + ": nothing takes input at its centre", pixel);
  // A hit on a descendant counts as reaching the object, such as an image inside a button.
  if (!IsWithin(hit->object(), object)) {
    TapReach covered = Refused(TapRefusal::Covered, path + " is covered by " + hit->object()->Path(), pixel);
    covered.coveredBy = hit->object();
    return covered;
  }
  return {std::nullopt, pixel, {}};
}

}  // namespace gh
