// Canvas: the drawing area of the UI, in canvas units, scaled to the window.
//
// The canvas is laid out for a reference resolution (portrait 1080 x 1920 units by default). Its
// scale (window pixels per canvas unit) makes the reference fit the window in the window's own
// orientation: a portrait window uses 1080 x 1920, a landscape one 1920 x 1080, and the scale is
// the smaller of the two ratios, so the canvas is the reference size in one direction and at least
// that in the other. The window's pixel size is set by the display (SetScreenPixels) and is the
// reference size until then (tests without a window draw at one pixel per unit).
//
// A Canvas component on a root object makes that object's rectangle the whole canvas; root
// objects with a layout rectangle and no Canvas are laid out on a canvas of the default reference.
// `rightToLeft` says that the screen under it is laid out right to left (for a right-to-left
// language): its rows read from the right edge, so keyboard focus (FocusOrder) moves that way.
// Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Schema.h"
#include "platform/ui/Vec2.h"

namespace gh {

class Canvas : public Component {
 public:
  static constexpr Vec2 DEFAULT_REFERENCE = {1080, 1920};

  Vec2 referenceResolution = DEFAULT_REFERENCE;
  bool rightToLeft = false;

  static void Describe(SchemaBuilder<Canvas>& s);

  // Canvas size in canvas units, and window pixels per canvas unit, for a reference.
  static Vec2 SizeFor(Vec2 reference);
  static float ScaleFor(Vec2 reference);

  Vec2 size() const { return SizeFor(referenceResolution); }
  float scale() const { return ScaleFor(referenceResolution); }

  // The window's drawable size in pixels (set by the display each frame).
  static void SetScreenPixels(int width, int height);
  static Vec2 screenPixels();

  // Whether the screen `object` is on reads right to left (its root's Canvas says so).
  static bool RightToLeftAt(const SceneObject& object);
};

}  // namespace gh
