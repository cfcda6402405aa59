// Image: a picture (Sprite) stretched over its object's rectangle and tinted by its colour, or
// a plain rectangle of its colour when it has no picture. `preserveAspect` keeps the picture's
// proportions, centred in the rectangle. Main thread only.
#pragma once

#include "platform/ui/Graphic.h"
#include "platform/ui/Sprite.h"

namespace gh {

class Image : public Graphic {
 public:
  Sprite sprite;
  bool preserveAspect = false;

  static void Describe(SchemaBuilder<Image>& s);
  GraphicKind kind() const override { return GraphicKind::Image; }

  void SetSprite(Sprite s) { sprite = std::move(s); }
};

}  // namespace gh
