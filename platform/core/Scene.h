// Scene: a named set of root objects, loaded from a scene file or made in code.
//
// The scene owns its roots. Objects of a scene that is not yet live (still being built) are not
// active in the hierarchy; making the scene live activates them. The persistent scene holds the
// objects marked persistent and is never unloaded. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/SceneObject.h"

namespace gh {

class Scene {
 public:
  explicit Scene(std::string name, bool persistent = false)
      : name_(std::move(name)), persistent_(persistent) {}
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  bool persistent() const { return persistent_; }
  bool live() const { return live_; }

  size_t rootCount() const { return roots_.size(); }
  SceneObject* root(size_t index) const { return roots_[index].get(); }
  SceneObject* FindRoot(std::string_view name) const;
  // Object by a path inside the scene, "Root/Child/Grandchild", or nullptr.
  SceneObject* Find(std::string_view path) const;

  // A new root object, active; in a live scene it becomes active in the hierarchy at once.
  SceneObject& CreateRoot(std::string name);
  // Takes ownership of a detached object as the last root.
  SceneObject& AdoptRoot(std::unique_ptr<SceneObject> root);

  // Makes the scene live: its active objects are created and enabled, in order.
  void GoLive();

 private:
  friend class SceneObject;
  friend class Lifecycle;
  friend class SceneLibrary;
  friend class SceneManager;

  std::string name_;
  bool persistent_;
  bool live_ = false;
  std::vector<std::unique_ptr<SceneObject>> roots_;
};

}  // namespace gh
