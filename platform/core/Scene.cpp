/*
 * Keeps a scene's list of owned roots, finds objects in it by name or path, and brings roots to
 * life through Lifecycle::Refresh() when they are adopted or the scene goes live.
 */
#include "platform/core/Scene.h"

#include "platform/core/Lifecycle.h"
#include "platform/core/Runtime.h"

namespace gh {

Scene::~Scene() {
  // Every root is torn down before the first is freed, so teardown code can still reach objects
  // under other roots.
  for (auto& root : roots_) Lifecycle::Teardown(*root);
  while (!roots_.empty()) roots_.pop_back();
}

SceneObject* Scene::FindRoot(std::string_view name) const {
  for (auto& root : roots_) {
    if (root->name() == name) return root.get();
  }
  return nullptr;
}

SceneObject* Scene::Find(std::string_view path) const {
  // "Menu/Panel/Title" looks up the root "Menu" and passes "Panel/Title" on. Without a slash the
  // whole path is the root's name.
  size_t slash = path.find('/');
  SceneObject* root = FindRoot(path.substr(0, slash));
  if (!root || slash == std::string_view::npos) return root;
  return root->FindPath(path.substr(slash + 1));
}

SceneObject& Scene::CreateRoot(std::string name) {
  return AdoptRoot(std::make_unique<SceneObject>(std::move(name)));
}

SceneObject& Scene::AdoptRoot(std::unique_ptr<SceneObject> root) {
  SceneObject& r = *root;
  r.parent_ = nullptr;
  r.SetScene(this);
  roots_.push_back(std::move(root));
  if (Runtime::Exists()) Runtime::Get().MarkStructureChanged();
  // Last, so code run by the refresh finds the object already in its scene's list.
  Lifecycle::Refresh(r);
  return r;
}

void Scene::GoLive() {
  if (live_) return;
  // Set before the loop, since objects of a scene that is not live do not become active.
  live_ = true;
  for (size_t i = 0; i < roots_.size(); ++i) Lifecycle::Refresh(*roots_[i]);
}

}  // namespace gh
