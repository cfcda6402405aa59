// ScrollViewDynamic: keeps a scroll view's content as tall as what has been placed in it.
//
// When enabled it remembers the content's set height as originalHeight; SVUpdate(size) adds
// size to the set height (the width is unchanged); when disabled the set height goes back to
// originalHeight. Without svContent it does nothing. Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/LayoutRect.h"

namespace gh {

class ScrollViewDynamic : public Behaviour {
 public:
  Ref<LayoutRect> svContent;
  float originalHeight = 0;

  void SVUpdate(float size);

  static void Describe(SchemaBuilder<ScrollViewDynamic>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
};

}  // namespace gh
