/*
 * Keeps the object tree consistent: each object's parent_ and scene_ must agree with the vector
 * that owns it. Moves take the object out with Detach() and put it back through an adopting call,
 * which sets the links before lifecycle hooks can run. Structural edits are reported to the
 * Runtime if one exists. Removal has two stages: Destroy() only marks and schedules, and the
 * memory is freed later.
 */
#include "platform/core/SceneObject.h"

#include <algorithm>
#include <cassert>

#include "platform/core/Lifecycle.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

void NoteStructureChange() {
  if (Runtime::Exists()) Runtime::Get().MarkStructureChanged();
}

}  // namespace

// The explicit loops are needed because std::vector does not promise an order when it destroys its
// elements.
SceneObject::~SceneObject() {
  // Children first, then components, each in reverse order of creation.
  while (!children_.empty()) children_.pop_back();
  while (!components_.empty()) components_.pop_back();
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  // Only the object's own flag changes here; Lifecycle::Refresh() deals with the effect on the
  // hierarchy.
  activeSelf_ = active;
  Lifecycle::Refresh(*this);
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
  for (auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

// For "A/B" the first pass finds A and leaves "B", the second finds B and leaves nothing. An empty
// path returns this object. Among siblings of one name only the first is followed, even if a later
// one would match the rest.
SceneObject* SceneObject::FindPath(std::string_view path) const {
  const SceneObject* at = this;
  while (!path.empty() && at) {
    size_t slash = path.find('/');
    at = at->FindChild(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return const_cast<SceneObject*>(at);
}

std::string SceneObject::Path() const {
  std::string path = name_;
  // Built from the inside out: "Child", then "Root/Child", then the scene name in front.
  for (const SceneObject* p = parent_; p; p = p->parent_) path = p->name_ + "/" + path;
  if (scene_) path = scene_->name() + "/" + path;
  return path;
}

size_t SceneObject::SiblingIndex() const {
  // A root has no parent, so its siblings are the scene's roots; a parentless object must
  // therefore have a scene.
  const auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return i;
  }
  return 0;
}

SceneObject& SceneObject::AddChild(std::string name) {
  return AdoptChild(std::make_unique<SceneObject>(std::move(name)));
}

SceneObject& SceneObject::AdoptChild(std::unique_ptr<SceneObject> child) {
  SceneObject& c = *child;
  c.parent_ = this;
  // Parent and scene are set for the whole subtree before Refresh(), so hooks see the final place.
  c.SetScene(scene_);
  children_.push_back(std::move(child));
  NoteStructureChange();
  Lifecycle::Refresh(c);
  return c;
}

// Runs no hooks and leaves scene_ and the active state as they were; the adopting call settles
// them. The returned pointer is the sole owner, so dropping it frees this object.
std::unique_ptr<SceneObject> SceneObject::Detach() {
  auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [this](const auto& p) { return p.get() == this; });
  assert(it != siblings.end());
  std::unique_ptr<SceneObject> self = std::move(*it);
  siblings.erase(it);
  parent_ = nullptr;
  NoteStructureChange();
  return self;
}

void SceneObject::SetParent(SceneObject* newParent) {
  for (SceneObject* p = newParent; p; p = p->parent_) assert(p != this && "cycle in the tree");
  // Keeping the same parent also keeps the sibling position; a real move puts the object last
  // under a new parent.
  if (newParent == parent_) return;
  Scene* targetScene = newParent ? newParent->scene_ : scene_;
  std::unique_ptr<SceneObject> self = Detach();
  if (newParent) {
    newParent->AdoptChild(std::move(self));
  } else {
    targetScene->AdoptRoot(std::move(self));
  }
}

void SceneObject::SetScene(Scene* scene) {
  scene_ = scene;
  for (auto& child : children_) child->SetScene(scene);
}

Component& SceneObject::AddComponent(std::type_index type) {
  const ComponentSchema* schema = ComponentRegistry::Global().Find(type);
  assert(schema && !schema->abstract() && "component type not registered");
  std::unique_ptr<Component> c = schema->Make();
  c->object_ = this;
  c->schema_ = schema;
  Component& ref = *c;
  components_.push_back(std::move(c));
  NoteStructureChange();
  // Owner, schema and list entry are in place by now, so OnAttached() can use them.
  ref.OnAttached();
  Lifecycle::RefreshComponent(ref);
  return ref;
}

// Reports as errors what the overload by type asserts, so names read from data can be wrong
// without stopping the program.
Result<Component*> SceneObject::AddComponent(std::string_view typeName) {
  const ComponentSchema* schema = ComponentRegistry::Global().Find(typeName);
  if (!schema) return Error{"unknown component type \"" + std::string(typeName) + "\""};
  if (schema->abstract()) return Error{"component type \"" + std::string(typeName) + "\" is abstract"};
  return &AddComponent(schema->type());
}

void SceneObject::FreeComponent(Component& component) {
  // The slot does not own the component and would dangle after the erase.
  if (layoutSlot_ == &component) layoutSlot_ = nullptr;
  std::erase_if(components_, [&](const auto& c) { return c.get() == &component; });
  NoteStructureChange();
}

Component* SceneObject::GetComponentByName(std::string_view typeName) const {
  const ComponentSchema* wanted = ComponentRegistry::Global().Find(typeName);
  if (!wanted) return nullptr;
  for (auto& c : components_) {
    if (c->schema().IsA(*wanted)) return c.get();
  }
  return nullptr;
}

void SceneObject::Destroy() {
  // A child already marked through its parent is not scheduled again; it goes with the parent's
  // subtree.
  if (destroyRequested_) return;
  // Marked at once so that the frame calls nothing more on it; torn down and freed at the end.
  MarkDestroyed();
  if (Runtime::Exists()) Runtime::Get().ScheduleDestroy(*this);
}

void SceneObject::MarkDestroyed() {
  destroyRequested_ = true;
  for (auto& c : components_) c->destroyRequested_ = true;
  for (auto& child : children_) child->MarkDestroyed();
}

}  // namespace gh
