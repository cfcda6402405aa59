// SceneLibrary: the scene files and templates of the app, found by name under a content folder:
//   <root>/scenes/<Name>.json            a scene: {"objects": [...], "templates": {...}}
//   <root>/scenes/templates/<Name>.json  shared templates: {"templates": {...}}
// An object is {"name", "active", "rect", "components": [{"type", "enabled", "fields"}],
// "children"}. "rect" is short for a first component of type "LayoutRect" with those fields.
//
// Loading checks the whole file: unknown component types, unknown fields, values of the wrong
// type and references to objects or templates that do not exist are refused with the file, the
// object path and the reason, and nothing of the scene is built. Parsed files are kept, so a
// scene loaded again is not read again. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Result.h"
#include "platform/core/SceneDescription.h"
#include "platform/core/SceneTemplate.h"

namespace gh {

class Component;
class ComponentRegistry;
struct FieldInfo;
class Scene;
class SceneObject;

class SceneLibrary {
 public:
  SceneLibrary(std::filesystem::path contentRoot, const ComponentRegistry& registry)
      : root_(std::move(contentRoot)), registry_(registry) {}

  // Parses a scene file's text (exposed for tests and tools); `file` names it in errors.
  Result<std::shared_ptr<const SceneDescription>> Parse(std::string_view text,
                                                        const std::string& file,
                                                        const std::string& sceneName);

  // The checked description of scene `name`, read from disk on first use.
  Result<std::shared_ptr<const SceneDescription>> Describe(const std::string& name);

  // A template by name, from the templates folder.
  Result<SceneTemplate> SharedTemplate(std::string_view name);

  // Builds the scene's objects into `scene` (which must be empty and not yet live).
  Status Build(const SceneDescription& description, Scene& scene);

  // Builds one copy of a template (see SceneTemplate::Instantiate).
  Result<SceneObject*> Instantiate(const TemplateSource& source, SceneObject* parent,
                                   Scene& fallbackScene);

  const std::filesystem::path& contentRoot() const { return root_; }

  // Field values written "@name" name a role of the active theme (resolved by the field's
  // codec). The library keeps each built field written so, and this decodes them all again in
  // the components still alive (after the theme changed). A value that no longer decodes is
  // logged with its object and field and leaves the field as it was.
  void ReapplyRoleValues();

  struct RoleValue {
    Ref<Component> component;
    const FieldInfo* field;
    Json value;
  };

 private:
  void KeepRoleValues(std::vector<RoleValue>& built);
  Result<std::shared_ptr<const SceneDescription>> ReadFile(const std::filesystem::path& path,
                                                           const std::string& sceneName);

  std::filesystem::path root_;
  const ComponentRegistry& registry_;
  std::vector<RoleValue> roleValues_;
  std::map<std::string, std::shared_ptr<const SceneDescription>, std::less<>> scenes_;
  std::map<std::string, std::shared_ptr<const SceneDescription>, std::less<>> templateFiles_;
};

// Whether `name` is a safe scene or template name: letters, digits, '_' and '-', 1..100 long.
bool IsValidAssetName(std::string_view name);

}  // namespace gh
