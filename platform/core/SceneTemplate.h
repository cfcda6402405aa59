// SceneTemplate: a stored object subtree (from a scene file or the templates folder) that can be
// copied into a scene any number of times.
//
// Each copy is built from the stored description: its components get the configured values, and
// references inside the template point into the copy, not into the template or another copy.
// Main thread only.
#pragma once

#include <memory>
#include <string>

namespace gh {

class SceneObject;
class SceneLibrary;
struct ObjectDescription;
struct TemplateSource;

class SceneTemplate {
 public:
  SceneTemplate() = default;
  SceneTemplate(std::shared_ptr<const TemplateSource> source) : source_(std::move(source)) {}

  bool valid() const { return source_ != nullptr; }
  explicit operator bool() const { return valid(); }
  const std::string& name() const;

  // Copies the template under `parent`, or as a root of the active scene when parent is null.
  // The copy is active in the hierarchy when the template's root is active and the parent is
  // (so its components' OnCreated/OnEnabled run inside the call). Returns the copy's root, or
  // nullptr (with an error logged) when the template is empty or cannot be built.
  SceneObject* Instantiate(SceneObject* parent = nullptr) const;

 private:
  std::shared_ptr<const TemplateSource> source_;
};

}  // namespace gh
