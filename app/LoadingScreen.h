// LoadingScreen: opens its scene behind a cover.
//
// When created it copies `loadingScreenTemplate` as a root of the active scene (so replacing
// that scene ends the cover with it) and takes the copy's OpacityGroup as `canvasGroup`. The
// cover stays fully shown for `loadingScreenLifetime` seconds; then each object of
// `stuffToEnable` is activated in list order, and in the same frame the cover starts to fade:
// its opacity drops by twice the last frame's duration each frame (half a second from 1) and the
// copy is destroyed once it reaches 0 or less.
//
// Bad configuration never leaves the scene covered: with no template (or one that cannot be
// built) an error is logged and the objects are still enabled after the lifetime; a copy
// without an OpacityGroup is logged and destroyed right after the objects are enabled.
// Main thread only.
#pragma once

#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/ui/OpacityGroup.h"

namespace gh {

class LoadingScreen : public Behaviour {
 public:
  SceneTemplate loadingScreenTemplate;
  float loadingScreenLifetime = 0.0f;
  std::vector<Ref<SceneObject>> stuffToEnable;
  Ref<OpacityGroup> canvasGroup;

  // Copies the template and starts IWaitForInitialize with the copy. Called once at creation.
  void CreateLoadingScreen();

  static void Describe(SchemaBuilder<LoadingScreen>& s);

 protected:
  void OnCreated() override;

 private:
  Routine IWaitForInitialize(Ref<SceneObject> _go);
};

}  // namespace gh
