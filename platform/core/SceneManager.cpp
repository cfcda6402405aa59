/*
 * Owns the scenes and moves load and unload requests through a queue. Requests gather in pending_
 * until CompletePending() drains them in order through LoadNow() or UnloadScene(). The persistent
 * scene sits at index 0 and is freed only with the manager, so the unloading code works on index 1
 * and up. active_ is a plain pointer to one of the other scenes, or null, and has to be repaired
 * whenever a scene goes.
 */
#include "platform/core/SceneManager.h"

#include "platform/core/Lifecycle.h"
#include "platform/core/Log.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneLibrary.h"

namespace gh {

const char* LoadModeName(LoadMode mode) {
  return mode == LoadMode::Replace ? "Single" : "Additive";
}

SceneManager::SceneManager(SceneLibrary& library, RoutineScheduler& routines)
    : library_(library), routines_(routines) {
  scenes_.push_back(std::make_unique<Scene>("Persistent", /*persistent=*/true));
  scenes_.front()->GoLive();
}

// The persistent scene is torn down last, so objects moved there outlive the ordinary scenes.
SceneManager::~SceneManager() {
  while (scenes_.size() > 1) UnloadScene(scenes_.size() - 1);
  for (size_t i = 0; i < scenes_.front()->rootCount(); ++i) {
    Lifecycle::Teardown(*scenes_.front()->root(i));
  }
  routines_.Collect();
}

void SceneManager::Load(std::string name, LoadMode mode) {
  pending_.push_back({std::move(name), false, mode});
}

void SceneManager::Unload(std::string name) {
  pending_.push_back({std::move(name), true, LoadMode::Additive});
}

void SceneManager::CompletePending() {
  // Requests made while completing (by OnCreated hooks or listeners) wait for the next frame.
  std::vector<Request> requests;
  requests.swap(pending_);
  for (auto& r : requests) {
    if (r.unload) {
      bool found = false;
      // Starting at 1 keeps the persistent scene from being unloaded by name. With two scenes of
      // one name, the earlier loaded one goes.
      for (size_t i = 1; i < scenes_.size(); ++i) {
        if (scenes_[i]->name() == r.name) {
          UnloadScene(i);
          found = true;
          break;
        }
      }
      if (!found) Log::Warning("Cannot unload scene \"" + r.name + "\": it is not loaded");
    } else {
      auto loaded = LoadNow(r.name, r.mode);
      if (!loaded.ok()) Log::Error(loaded.message());
    }
  }
}

Result<Scene*> SceneManager::LoadNow(const std::string& name, LoadMode mode) {
  auto description = library_.Describe(name);
  if (!description.ok()) return Error{"Cannot load scene \"" + name + "\": " + description.message()};
  auto scene = std::make_unique<Scene>(name);
  // Building comes before any unloading, so a failed Replace leaves the old scenes and the active
  // one in place.
  Status built = library_.Build(**description, *scene);
  if (!built.ok()) return Error{"Cannot load scene \"" + name + "\": " + built.message()};
  if (mode == LoadMode::Replace) UnloadAllButPersistent();
  Scene* s = scene.get();
  scenes_.push_back(std::move(scene));
  // Set before GoLive(), so hooks that run there already see the new active scene.
  if (mode == LoadMode::Replace || !active_) active_ = s;
  s->GoLive();
  sceneLoaded.Raise(*s, mode);
  return s;
}

// Unlike LoadNow(), this does not raise sceneLoaded.
Scene& SceneManager::CreateScene(std::string name) {
  scenes_.push_back(std::make_unique<Scene>(std::move(name)));
  Scene& s = *scenes_.back();
  if (!active_) active_ = &s;
  s.GoLive();
  return s;
}

// Teardown runs while the scene is still listed, so it can still be found by name. With
// Persistent, A, B loaded and A active, index 1 leaves Persistent, B and makes B active; unloading
// B then leaves active_ null.
void SceneManager::UnloadScene(size_t index) {
  Scene* s = scenes_[index].get();
  for (size_t i = 0; i < s->rootCount(); ++i) Lifecycle::Teardown(*s->root(i));
  routines_.Collect();
  std::unique_ptr<Scene> owned = std::move(scenes_[index]);
  scenes_.erase(scenes_.begin() + static_cast<long>(index));
  if (active_ == s) active_ = scenes_.size() > 1 ? scenes_.back().get() : nullptr;
  owned.reset();
  if (Runtime::Exists()) Runtime::Get().MarkStructureChanged();
}

void SceneManager::UnloadAllButPersistent() {
  while (scenes_.size() > 1) UnloadScene(scenes_.size() - 1);
}

Scene* SceneManager::activeScene() const { return active_; }

std::string SceneManager::activeSceneName() const { return active_ ? active_->name() : ""; }

Scene* SceneManager::Find(std::string_view name) const {
  for (auto& s : scenes_) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

SceneObject* SceneManager::FindObject(std::string_view path) const {
  // "Menu/Panel/Title" looks for "Panel/Title" in scene "Menu". A path without a slash finds
  // nothing, even if it names a scene.
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return nullptr;
  Scene* s = Find(path.substr(0, slash));
  return s ? s->Find(path.substr(slash + 1)) : nullptr;
}

// A scene owns only roots, so passing a child moves its whole tree.
void SceneManager::MarkPersistent(SceneObject& object) {
  SceneObject* root = &object;
  while (root->parent()) root = root->parent();
  if (root->scene() == &persistentScene()) return;
  // Both scenes are live, so the object stays active throughout and no hook runs.
  persistentScene().AdoptRoot(root->Detach());
}

}  // namespace gh
