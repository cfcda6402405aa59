// SceneObject: a node of a scene: a name, an active flag, children and components.
//
// Ownership: a scene owns its root objects, an object owns its children and its components.
// Everyone else holds a Ref. Destroy() is deferred to the end of the frame, so objects and
// components stay valid (but marked destroyed) while the frame runs and traversals are never
// invalidated. Activation is hierarchical: an object is active in the hierarchy when it and all
// its ancestors are active; changing that runs the components' OnCreated/OnEnabled/OnDisabled
// at once, depth first in child order. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Result.h"

namespace gh {

class Scene;

class SceneObject : public Trackable {
 public:
  explicit SceneObject(std::string name) : name_(std::move(name)) {}
  ~SceneObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Scene* scene() const { return scene_; }
  SceneObject* parent() const { return parent_; }
  size_t childCount() const { return children_.size(); }
  SceneObject* child(size_t index) const { return children_[index].get(); }
  // Direct child by name, or nullptr.
  SceneObject* FindChild(std::string_view name) const;
  // Descendant by a relative path "A/B/C", or nullptr.
  SceneObject* FindPath(std::string_view path) const;
  // "Scene/Root/Child".
  std::string Path() const;
  // Index among its siblings (or among its scene's roots).
  size_t SiblingIndex() const;

  // Creates a child object; it is active in the hierarchy when this object is.
  SceneObject& AddChild(std::string name);
  // Takes ownership of a detached object (one made on its own, in no scene) as the last child.
  SceneObject& AdoptChild(std::unique_ptr<SceneObject> child);
  // Moves this object under `newParent` (nullptr: to the roots of newParent's scene or its own
  // scene). Asserts that newParent is not this object or one of its descendants.
  void SetParent(SceneObject* newParent);

  // Adds a component of a registered type (asserts that the type is registered).
  template <class T>
  T& AddComponent() {
    return static_cast<T&>(AddComponent(std::type_index(typeid(T))));
  }
  Component& AddComponent(std::type_index type);
  // Adds a component by its schema name; fails if no such type is registered.
  Result<Component*> AddComponent(std::string_view typeName);

  // The first component that is a T (derived types count), or nullptr.
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  // Depth-first over this object and its descendants; inactive ones only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (auto& child : children_) {
      if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    }
    return nullptr;
  }
  Component* GetComponentByName(std::string_view typeName) const;
  size_t componentCount() const { return components_.size(); }
  Component* component(size_t index) const { return components_[index].get(); }

  // Destroys this object, its children and components at the end of the frame.
  void Destroy();
  bool destroyed() const { return destroyRequested_; }

  // The component standing for this object's layout rectangle, for UI objects (set by the UI
  // layer when such a component is attached), or nullptr.
  Component* layoutSlot() const { return layoutSlot_; }
  void SetLayoutSlot(Component* rect) { layoutSlot_ = rect; }

 private:
  friend class Scene;
  friend class Lifecycle;
  friend class SceneLibrary;
  friend class SceneManager;
  friend class Runtime;

  // Removes this object from its parent or scene and hands it over, detached.
  std::unique_ptr<SceneObject> Detach();
  void SetScene(Scene* scene);
  void MarkDestroyed();
  // Frees one of this object's components (end of frame, after its teardown).
  void FreeComponent(Component& component);

  std::string name_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;  // false until placed in a loaded scene
  bool destroyRequested_ = false;
  Scene* scene_ = nullptr;
  SceneObject* parent_ = nullptr;
  Component* layoutSlot_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace gh
