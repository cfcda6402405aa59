// UiWalk: the walk over the drawn UI shared by layout, drawing and hit testing: every scene in
// load order, every root in order, depth first in child order (so later means on top). It
// descends only into objects active in the hierarchy and carries, for each object, its
// rectangle, its canvas's scale, the clip of the enabled masks above and on it, and the
// combined opacity of the enabled groups above and on it.
#pragma once

#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/OpacityGroup.h"

namespace gh {

struct UiPlace {
  Rect rect;             // the object's rectangle (its nearest ancestor's when it has none)
  Rect clip;             // valid when `clipped`
  bool clipped = false;
  float alpha = 1.0f;    // combined opacity
  float scale = 1.0f;    // window pixels per canvas unit
  float canvasHeight = 0;  // of the object's canvas, in canvas units
};

namespace ui_walk_detail {

template <class Visit>
void WalkObject(SceneObject& object, UiPlace place, bool applyFitters, Visit& visit) {
  if (!object.activeInHierarchy() || object.destroyed()) return;
  if (LayoutRect* rect = LayoutRect::Of(object)) {
    if (applyFitters) {
      if (auto* fitter = object.GetComponent<AspectRatioFitter>(); fitter && fitter->enabled()) {
        fitter->Apply();
      }
    }
    place.rect = rect->RectIn(place.rect);
  }
  for (size_t i = 0; i < object.componentCount(); ++i) {
    Component* c = object.component(i);
    if (!c->enabled()) continue;
    if (auto* group = dynamic_cast<OpacityGroup*>(c)) {
      place.alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
    } else if (dynamic_cast<ClippingMask*>(c) && LayoutRect::Of(object)) {
      place.clip = place.clipped ? place.clip.Intersect(place.rect) : place.rect;
      place.clipped = true;
    }
  }
  if (!visit(object, place)) return;
  for (size_t i = 0; i < object.childCount(); ++i) {
    WalkObject(*object.child(i), place, applyFitters, visit);
  }
}

}  // namespace ui_walk_detail

// visit(SceneObject&, const UiPlace&) returns whether to go into the object's children.
template <class Visit>
void WalkUi(Runtime& runtime, bool applyFitters, Visit&& visit) {
  SceneManager& scenes = runtime.scenes();
  for (size_t s = 0; s < scenes.sceneCount(); ++s) {
    Scene& scene = scenes.scene(s);
    for (size_t r = 0; r < scene.rootCount(); ++r) {
      SceneObject& root = *scene.root(r);
      const Canvas* canvas = root.GetComponent<Canvas>();
      const Vec2 reference = canvas ? canvas->referenceResolution : Canvas::DEFAULT_REFERENCE;
      const Vec2 size = Canvas::SizeFor(reference);
      UiPlace place;
      place.rect = {0, 0, size.x, size.y};
      place.scale = Canvas::ScaleFor(reference);
      place.canvasHeight = size.y;
      ui_walk_detail::WalkObject(root, place, applyFitters, visit);
    }
  }
}

}  // namespace gh
