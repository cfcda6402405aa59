/*
 * Copies a template through the library it came from, turning failures into a logged error and a
 * null result.
 */
#include "platform/core/SceneTemplate.h"

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneDescription.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SceneManager.h"

namespace gh {

const std::string& SceneTemplate::name() const {
  // The function returns a reference, so the name of an empty template needs a string that
  // outlives the call.
  static const std::string kNone;
  return source_ ? source_->name : kNone;
}

SceneObject* SceneTemplate::Instantiate(SceneObject* parent) const {
  if (!source_) {
    Log::Error("Cannot copy an empty template");
    return nullptr;
  }
  SceneManager& scenes = Runtime::Get().scenes();
  Scene* target = scenes.activeScene();
  // With no active scene the copy goes to the persistent one.
  if (!target) target = &scenes.persistentScene();
  auto copy = source_->library->Instantiate(*source_, parent, *target);
  if (!copy.ok()) {
    Log::Error(copy.message());
    return nullptr;
  }
  return *copy;
}

}  // namespace gh
