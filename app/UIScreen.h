// UIScreen: marks the root object of a screen, with a reference to the screen's back button.
// It has no operations.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class UIScreen : public Behaviour {
 public:
  Ref<SceneObject> backButton;

  static void Describe(SchemaBuilder<UIScreen>& s);
};

}  // namespace gh
