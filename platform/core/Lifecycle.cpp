/*
 * Keeps each object's cached activeInHierarchy_ flag and its components' created_ and live_ flags
 * in step with the scene tree. Refresh walks down from an object and hands its components to
 * RefreshComponent, while Teardown makes the same walk for destruction. Each flag is written
 * before its hook is called, so a hook that re-enters this code finds the new state.
 */
#include "platform/core/Lifecycle.h"

#include "platform/core/Behaviour.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace gh {

bool Lifecycle::ShouldBeActive(const SceneObject& object) {
  if (!object.activeSelf_ || object.destroyRequested_) return false;
  // The parent's cached flag is read, not recomputed, so it must already be current; Refresh sets
  // an object's flag before visiting its children.
  if (object.parent_) return object.parent_->activeInHierarchy_;
  return object.scene_ && object.scene_->live_;
}

void Lifecycle::RefreshComponent(Component& c) {
  const bool shouldBeLive = c.object_->activeInHierarchy_ && c.enabled_ && !c.destroyRequested_;
  if (c.object_->activeInHierarchy_ && !c.created_ && !c.destroyRequested_) {
    c.created_ = true;
    c.OnCreated();
  }
  // OnCreated may have deactivated the object or disabled the component since shouldBeLive was
  // computed, so both are read again.
  if (shouldBeLive && !c.live_ && c.object_->activeInHierarchy_ && c.enabled_) {
    c.live_ = true;
    c.OnEnabled();
  } else if (!shouldBeLive && c.live_) {
    c.live_ = false;
    c.OnDisabled();
  }
}

void Lifecycle::Refresh(SceneObject& object) {
  const bool active = ShouldBeActive(object);
  if (active == object.activeInHierarchy_) return;
  object.activeInHierarchy_ = active;
  // Components first, then children; indexes are re-read because hooks may add to the tree,
  // and every step re-checks the object's state because hooks may change it back.
  for (size_t i = 0; i < object.components_.size(); ++i) {
    if (object.activeInHierarchy_ != active) return;
    RefreshComponent(*object.components_[i]);
  }
  for (size_t i = 0; i < object.children_.size(); ++i) {
    if (object.activeInHierarchy_ != active) return;
    Refresh(*object.children_[i]);
  }
}

void Lifecycle::TeardownComponent(Component& c) {
  if (c.live_) {
    c.live_ = false;
    c.OnDisabled();
  }
  // Stopping after OnDisabled also catches routines which that hook starts.
  if (auto* b = dynamic_cast<Behaviour*>(&c)) b->StopAllRoutines();
  if (c.created_) {
    c.created_ = false;
    c.OnDestroyed();
  }
}

void Lifecycle::Teardown(SceneObject& object) {
  // Marked before the hooks run, so a Refresh made from a hook cannot reactivate this object.
  object.destroyRequested_ = true;
  object.activeInHierarchy_ = false;
  for (size_t i = 0; i < object.components_.size(); ++i) TeardownComponent(*object.components_[i]);
  for (size_t i = 0; i < object.children_.size(); ++i) Teardown(*object.children_[i]);
}

void Lifecycle::FocusChanged(SceneObject& object, bool focused) {
  if (!object.activeInHierarchy_) return;
  for (size_t i = 0; i < object.components_.size(); ++i) {
    Component& c = *object.components_[i];
    if (c.live_) c.OnFocusChanged(focused);
  }
  for (size_t i = 0; i < object.children_.size(); ++i) FocusChanged(*object.children_[i], focused);
}

}  // namespace gh
