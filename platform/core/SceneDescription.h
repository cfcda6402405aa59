// The parsed, checked form of scene files: what the loader builds objects from.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Json.h"

namespace gh {

class ComponentSchema;
class SceneLibrary;

struct ComponentDescription {
  const ComponentSchema* schema = nullptr;
  bool enabled = true;
  Json fields;  // an object: field name -> configured value
};

struct ObjectDescription {
  std::string name;
  bool active = true;
  std::vector<ComponentDescription> components;
  std::vector<ObjectDescription> children;
};

// One template: its description, the file it came from and the library that resolves the
// templates it names in turn.
struct SceneDescription;
struct TemplateSource {
  std::string name;
  std::string file;
  ObjectDescription root;
  SceneLibrary* library = nullptr;
  std::weak_ptr<const SceneDescription> owner;  // the file's description, for its other templates
};

struct SceneDescription {
  std::string name;
  std::string file;
  std::vector<ObjectDescription> roots;
  std::map<std::string, std::shared_ptr<const TemplateSource>, std::less<>> templates;
};

}  // namespace gh
