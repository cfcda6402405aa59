// Graphic: the base of the UI components that draw something (images, raw images, text labels,
// text inputs). A graphic draws when it is enabled and its object is active in the hierarchy;
// disabling it hides it (and it then takes no input) while the object stays active.
//
// `color` tints the picture (alpha included); a Button multiplies in its state tint
// (pressed/disabled looks) through `stateTint`, so the configured colour is never overwritten.
// `takesInput` makes the graphic a target of pointer hit testing. Main thread only.
#pragma once

#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Schema.h"
#include "platform/ui/Color.h"
#include "platform/ui/RenderCache.h"

namespace gh {

enum class GraphicKind { Image, RawImage, TextLabel, TextInput };

class Graphic : public Component {
 public:
  Color color;
  bool takesInput = true;
  Color stateTint;

  static void Describe(SchemaBuilder<Graphic>& s);

  virtual GraphicKind kind() const = 0;
  Color DrawColor() const { return color * stateTint; }
  bool Shown() const { return IsActiveAndEnabled(); }

  RenderCache* renderCache() const { return renderCache_.get(); }
  void SetRenderCache(std::unique_ptr<RenderCache> cache) const { renderCache_ = std::move(cache); }

 private:
  mutable std::unique_ptr<RenderCache> renderCache_;
};

}  // namespace gh
