// Component: a part attached to a scene object (an image, an audio player, a behaviour...).
//
// Lifecycle, called by the runtime on the main thread:
//   OnAttached()         right after the component is added to its object, before the scene's
//                        configured values are applied;
//   OnCreated()          once, when its object is first active in the hierarchy (after the
//                        configured values are applied);
//   OnEnabled()          each time it becomes active-and-enabled (the first time right after
//                        OnCreated());
//   OnDisabled()         each time it stops being active-and-enabled, and before destruction;
//   OnDestroyed()        once, when it is destroyed (at the end of the frame of Destroy()), if
//                        it was ever created;
//   OnFocusChanged(b)    when the app gains or loses focus, while active-and-enabled.
// The owning object owns the component; everyone else holds a Ref.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Ref.h"

namespace gh {

class SceneObject;
class ComponentSchema;
// Component types declare `static void Describe(SchemaBuilder<T>&)` (see Schema.h).
template <class T>
class SchemaBuilder;

class Component : public Trackable {
 public:
  Component() = default;
  ~Component() override = default;

  SceneObject* object() const { return object_; }
  const ComponentSchema& schema() const { return *schema_; }
  std::string_view typeName() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;
  bool created() const { return created_; }
  bool destroyed() const { return destroyRequested_; }

  // Destroys this component at the end of the frame.
  void Destroy();

  // The text this component shows on screen, if any (labels, inputs); used by the driver to find
  // "the button showing this text" and by the scene tree dump.
  virtual const std::string* ShownText() const { return nullptr; }

 protected:
  virtual void OnAttached() {}
  virtual void OnCreated() {}
  virtual void OnEnabled() {}
  virtual void OnDisabled() {}
  virtual void OnDestroyed() {}
  virtual void OnFocusChanged(bool /*focused*/) {}

 private:
  friend class SceneObject;
  friend class Lifecycle;

  SceneObject* object_ = nullptr;
  const ComponentSchema* schema_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;
  bool live_ = false;  // OnEnabled() was called and OnDisabled() not since
  bool destroyRequested_ = false;
};

}  // namespace gh
