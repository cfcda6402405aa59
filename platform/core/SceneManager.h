// SceneManager: the loaded scenes, in load order, after the persistent scene.
//
// Load() and Unload() only queue a request; the runtime completes queued requests in order at
// the scene step of the next frame (CompletePending()). Loading with LoadMode::Replace unloads
// every loaded scene first (objects marked persistent live in the persistent scene and survive)
// and makes the new scene the active one; LoadMode::Additive adds the scene on top and leaves the
// active scene as it is (or makes it active when there is none). After a scene is built and its
// objects created and enabled, `sceneLoaded` is raised with the scene and the mode. A scene that
// cannot be loaded (no such file, a bad file) is logged as an error and nothing changes.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Result.h"

namespace gh {

class Scene;
class SceneLibrary;
class SceneObject;
class RoutineScheduler;

enum class LoadMode { Replace, Additive };
const char* LoadModeName(LoadMode mode);  // "Single" or "Additive"

class SceneManager {
 public:
  SceneManager(SceneLibrary& library, RoutineScheduler& routines);
  ~SceneManager();

  void Load(std::string name, LoadMode mode);
  void Unload(std::string name);
  bool HasPending() const { return !pending_.empty(); }
  void CompletePending();

  // Builds and enables a scene at once. For start-up and tests; not inside a frame traversal.
  Result<Scene*> LoadNow(const std::string& name, LoadMode mode);
  // An empty live scene made in code (tests, tools); replaces nothing.
  Scene& CreateScene(std::string name);

  Scene* activeScene() const;
  std::string activeSceneName() const;
  Scene* Find(std::string_view name) const;
  size_t sceneCount() const { return scenes_.size(); }
  Scene& scene(size_t index) const { return *scenes_[index]; }  // 0 is the persistent scene
  Scene& persistentScene() const { return *scenes_.front(); }
  // An object by "Scene/Root/Child" over all loaded scenes, or nullptr.
  SceneObject* FindObject(std::string_view path) const;

  // Moves the object's root into the persistent scene.
  void MarkPersistent(SceneObject& object);

  Event<Scene&, LoadMode> sceneLoaded;

 private:
  struct Request {
    std::string name;
    bool unload;
    LoadMode mode;
  };
  void UnloadScene(size_t index);
  void UnloadAllButPersistent();

  SceneLibrary& library_;
  RoutineScheduler& routines_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* active_ = nullptr;
  std::vector<Request> pending_;
};

}  // namespace gh
