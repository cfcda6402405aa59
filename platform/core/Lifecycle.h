// Lifecycle: the runtime's side of activation and destruction (internal to the core).
//
// Refresh() recomputes "active in the hierarchy" below an object and runs OnCreated/OnEnabled/
// OnDisabled for every component whose state changed, depth first in child order, re-reading
// the tree as it goes so that hooks may change it. Teardown() disables and destroys a subtree:
// OnDisabled for live components, OnDestroyed for created ones, routines stopped.
#pragma once

namespace gh {

class Component;
class SceneObject;
class Scene;

class Lifecycle {
 public:
  static void Refresh(SceneObject& object);
  static void RefreshComponent(Component& component);
  static void Teardown(SceneObject& object);
  static void TeardownComponent(Component& component);
  static void FocusChanged(SceneObject& object, bool focused);

 private:
  static bool ShouldBeActive(const SceneObject& object);
};

}  // namespace gh
