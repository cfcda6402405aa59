/*
 * Turns scene files into checked descriptions and descriptions into objects. Describe() and
 * SharedTemplate() read a file through ReadFile() and Parse(), which fills a SceneDescription with
 * DescriptionReader, and they keep the result by name. Build() and Instantiate() then run a
 * Builder in fixed steps: create all objects detached, register the roots, apply the field values,
 * and only then attach. A failure before the last step therefore leaves the target scene as it
 * was. Fields written "@role" are collected on the way, so that ReapplyRoleValues() can decode
 * them again later.
 */
#include "platform/core/SceneLibrary.h"

#include <fstream>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Reads the JSON form of one object (and its children) into a description.
class DescriptionReader {
 public:
  DescriptionReader(const ComponentRegistry& registry) : registry_(registry) {}

  // Calls itself for the children and stops at the first error, which may leave `out` half filled;
  // the callers then drop it. parentPath serves only the messages: a child "Title" read under
  // "Menu" is reported as "Menu/Title".
  Status ReadObject(const Json& v, const std::string& parentPath, ObjectDescription& out) {
    if (!v.isObject()) return Error{"object under " + Quote(parentPath) + ": expected an object"};
    // The name is read ahead of the other members because every later message quotes the path
    // built from it. A '/' is refused since object paths are split on it.
    const Json* name = v.Find("name");
    if (!name || !name->isString() || name->asString().empty() ||
        name->asString().find('/') != std::string::npos) {
      return Error{"object under " + Quote(parentPath) +
                   ": \"name\" must be a non-empty text without '/'"};
    }
    out.name = name->asString();
    const std::string path = parentPath.empty() ? out.name : parentPath + "/" + out.name;
    const std::string where = "object " + Quote(path) + ": ";
    for (const auto& [key, value] : v.members()) {
      if (key == "name") continue;
      if (key == "active") {
        if (!value.isBool()) return Error{where + "\"active\" must be true or false"};
        out.active = value.asBool();
      } else if (key == "rect") {
        const ComponentSchema* rect = registry_.Find("LayoutRect");
        if (!rect) return Error{where + "\"rect\" needs the LayoutRect component type"};
        ComponentDescription c;
        c.schema = rect;
        // Wrapped as {"fields": value}, so the short form goes through the same field checks as a
        // full component.
        Json asComponent = Json::MakeObject();
        asComponent.Set("fields", value);
        Status s = ReadFields(asComponent, where + "rect: ", c);
        if (!s.ok()) return s;
        // Put at the front wherever "rect" stands in the file, even when "components" was read
        // before it.
        out.components.insert(out.components.begin(), std::move(c));
      } else if (key == "components") {
        if (!value.isArray()) return Error{where + "\"components\" must be a list"};
        for (const auto& item : value.items()) {
          Status s = ReadComponent(item, where, out);
          if (!s.ok()) return s;
        }
      } else if (key == "children") {
        if (!value.isArray()) return Error{where + "\"children\" must be a list"};
        for (const auto& item : value.items()) {
          ObjectDescription child;
          Status s = ReadObject(item, path, child);
          if (!s.ok()) return s;
          out.children.push_back(std::move(child));
        }
      } else {
        // Refusing unknown members makes a misspelled key an error instead of a setting that is
        // silently ignored.
        return Error{where + "unknown member " + Quote(key) +
                     " (an object has name, active, rect, components, children)"};
      }
    }
    return Ok();
  }

 private:
  Status ReadComponent(const Json& v, const std::string& where, ObjectDescription& out) {
    if (!v.isObject()) return Error{where + "a component must be an object"};
    const Json* type = v.Find("type");
    if (!type || !type->isString()) return Error{where + "a component needs a \"type\""};
    ComponentDescription c;
    // The schema must be known before the fields are read, because ReadFields() checks their names
    // against it.
    c.schema = registry_.Find(type->asString());
    if (!c.schema) return Error{where + "unknown component type " + Quote(type->asString())};
    if (c.schema->abstract()) return Error{where + "component type " + Quote(type->asString()) + " is abstract"};
    std::string cwhere = where + c.schema->name() + ": ";
    for (const auto& [key, value] : v.members()) {
      // These two are handled outside the loop; they are skipped here so they do not count as
      // unknown.
      if (key == "type" || key == "fields") continue;
      if (key == "enabled") {
        if (!value.isBool()) return Error{cwhere + "\"enabled\" must be true or false"};
        c.enabled = value.asBool();
      } else {
        return Error{cwhere + "unknown member " + Quote(key) + " (a component has type, enabled, fields)"};
      }
    }
    Status s = ReadFields(v, cwhere, c);
    if (!s.ok()) return s;
    out.components.push_back(std::move(c));
    return Ok();
  }

  // Checks the field names only. The values stay as Json until Builder::ApplyValues() decodes
  // them, when the objects they may refer to exist. Without "fields" the component gets an empty
  // object, so there is nothing to apply.
  Status ReadFields(const Json& v, const std::string& where, ComponentDescription& c) {
    c.fields = Json::MakeObject();
    const Json* fields = v.Find("fields");
    if (!fields) return Ok();
    if (!fields->isObject()) return Error{where + "\"fields\" must be an object"};
    for (const auto& [key, value] : fields->members()) {
      if (!c.schema->FindField(key)) {
        std::string known;
        // Lists the type's own fields first, then those of each base type in turn, for the
        // message.
        for (const ComponentSchema* s = c.schema; s; s = s->base()) {
          for (const auto& f : s->fields()) known += (known.empty() ? "" : ", ") + f.name;
        }
        return Error{where + "unknown field " + Quote(key) +
                     (known.empty() ? " (it has no fields)" : " (fields: " + known + ")")};
      }
    }
    c.fields = *fields;
    return Ok();
  }

  const ComponentRegistry& registry_;
};

// Builds objects from descriptions, detached, then applies configured values with references
// resolved among the new objects; nothing is attached until every value is in.
class Builder : public ResolveContext {
 public:
  // Build() passes only a scene and Instantiate() only a template source. The trial build in
  // Parse() passes both, and FindTemplate() then uses the scene.
  Builder(SceneLibrary& library, const SceneDescription* scene, const TemplateSource* source)
      : library_(library), scene_(scene), source_(source) {}

  // Builds the object and its subtree without applying any field value; each component is noted in
  // pending_ for ApplyValues(). A parent's components are noted before those of its children, and
  // values are applied in that order.
  std::unique_ptr<SceneObject> Create(const ObjectDescription& d, const std::string& path) {
    auto object = std::make_unique<SceneObject>(d.name);
    object->SetActive(d.active);
    for (const auto& cd : d.components) {
      Component& c = object->AddComponent(cd.schema->type());
      if (!cd.enabled) c.SetEnabled(false);
      pending_.push_back({&c, &cd, path});
    }
    for (const auto& child : d.children) {
      // Adopting a detached child into a detached parent runs no lifecycle.
      object->AdoptChild(Create(child, path + "/" + child.name));
    }
    return object;
  }

  // Call it after Create() and AddRoot() have run for every root, because decoding a reference
  // searches the registered roots. It stops at the first bad value with earlier ones already
  // applied, so on failure the caller must discard the objects.
  Status ApplyValues(const std::string& file) {
    for (const auto& p : pending_) {
      for (const auto& [name, value] : p.description->fields.members()) {
        // Not null: ReadFields() has already refused names that this schema does not have.
        const FieldInfo* field = p.description->schema->FindField(name);
        Status s = field->decode(*p.component, value, *this);
        if (!s.ok()) {
          return Error{file + ": object " + Quote(p.path) + ": " + p.description->schema->name() +
                       "." + name + ": " + s.message()};
        }
        // Keeps the text as written, not the decoded result, so the role can be looked up again.
        // Only a value that decoded without error gets this far.
        if (value.isString() && value.asString().starts_with("@")) {
          roles_.push_back({Ref<Component>(p.component), field, value});
        }
      }
    }
    return Ok();
  }

  void AddRoot(SceneObject* root) { roots_.push_back(root); }
  // The fields written "@role" among the applied values.
  std::vector<SceneLibrary::RoleValue>& roleValues() { return roles_; }

  // Searches only the roots of this build, so a reference inside a template copy leads to that
  // copy's own objects and not to a like-named object in a loaded scene. The first root with the
  // right name decides, even if the rest of the path is not found under it.
  SceneObject* FindObject(std::string_view path) override {
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (SceneObject* root : roots_) {
      if (root->name() != first) continue;
      return slash == std::string_view::npos ? root : root->FindPath(path.substr(slash + 1));
    }
    return nullptr;
  }

  Result<SceneTemplate> FindTemplate(std::string_view name) override {
    // The file's own templates first, then the shared ones.
    std::shared_ptr<const SceneDescription> owner = source_ ? source_->owner.lock() : nullptr;
    // For a template, the locked `owner` keeps the file's description alive during the lookup. If
    // that description is already gone, only the shared templates are searched.
    const SceneDescription* file = scene_ ? scene_ : owner.get();
    if (file) {
      auto it = file->templates.find(name);
      if (it != file->templates.end()) return SceneTemplate(it->second);
    }
    return library_.SharedTemplate(name);
  }

 private:
  // Both pointers are borrowed: the component belongs to the tree that Create() returned, the
  // description to the scene or template being built. Both must outlive ApplyValues().
  struct Pending {
    Component* component;
    const ComponentDescription* description;
    std::string path;
  };
  SceneLibrary& library_;
  const SceneDescription* scene_;
  const TemplateSource* source_;
  std::vector<SceneObject*> roots_;
  std::vector<Pending> pending_;
  std::vector<SceneLibrary::RoleValue> roles_;
};

}  // namespace

bool IsValidAssetName(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name) {
    // Dots and slashes do not pass, so an accepted name stays a single file name inside its folder
    // and cannot be a path such as "../Menu".
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<std::shared_ptr<const SceneDescription>> SceneLibrary::Parse(std::string_view text,
                                                                    const std::string& file,
                                                                    const std::string& sceneName) {
  auto json = Json::Parse(text);
  if (!json.ok()) return Error{file + ": " + json.message()};
  if (!json->isObject()) return Error{file + ": expected an object with \"objects\" and \"templates\""};
  auto description = std::make_shared<SceneDescription>();
  description->name = sceneName;
  description->file = file;
  DescriptionReader reader(registry_);
  for (const auto& [key, value] : json->members()) {
    if (key == "objects") {
      if (!value.isArray()) return Error{file + ": \"objects\" must be a list"};
      for (const auto& item : value.items()) {
        ObjectDescription root;
        Status s = reader.ReadObject(item, "", root);
        if (!s.ok()) return Error{file + ": " + s.message()};
        description->roots.push_back(std::move(root));
      }
    } else if (key == "templates") {
      if (!value.isObject()) return Error{file + ": \"templates\" must be an object of name: object"};
      for (const auto& [name, item] : value.members()) {
        auto source = std::make_shared<TemplateSource>();
        source->name = name;
        source->file = file;
        source->library = this;
        // A weak link, because the description owns its templates; a strong one back would form a
        // cycle that is never freed.
        source->owner = description;
        Status s = reader.ReadObject(item, "", source->root);
        if (!s.ok()) return Error{file + ": template " + Quote(name) + ": " + s.message()};
        description->templates.emplace(name, std::move(source));
      }
    } else {
      return Error{file + ": unknown member " + Quote(key) + " (a scene file has objects, templates)"};
    }
  }
  // Every value is checked now, so that a bad file is refused before anything is built from it:
  // the templates by building a throwaway copy, the scene by building it when it is loaded.
  for (const auto& [name, source] : description->templates) {
    // Runs only after the whole file has been read, so templates may name each other in either
    // order. The copy stays detached and its role values are dropped with the builder, so the
    // check leaves nothing behind in roleValues_.
    Builder builder(*this, description.get(), source.get());
    auto copy = builder.Create(source->root, source->root.name);
    builder.AddRoot(copy.get());
    Status s = builder.ApplyValues(file + ": template " + Quote(name));
    if (!s.ok()) return s.error();
  }
  return std::shared_ptr<const SceneDescription>(std::move(description));
}

Result<std::shared_ptr<const SceneDescription>> SceneLibrary::ReadFile(
    const std::filesystem::path& path, const std::string& sceneName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  std::stringstream text;
  // Copies the whole file into memory; the binary mode above keeps line ends as they are on disk.
  text << in.rdbuf();
  return Parse(text.str(), path.string(), sceneName);
}

Result<std::shared_ptr<const SceneDescription>> SceneLibrary::Describe(const std::string& name) {
  if (auto it = scenes_.find(name); it != scenes_.end()) return it->second;
  // Checked before the name becomes part of a file path.
  if (!IsValidAssetName(name)) return Error{"not a valid scene name: " + Quote(name)};
  auto description = ReadFile(root_ / "scenes" / (name + ".json"), name);
  if (!description.ok()) return description;
  // Only a successful parse is kept. After an error the next call reads the file again, so a
  // corrected file is picked up without a restart.
  scenes_.emplace(name, *description);
  return description;
}

// The name picks both the file and the entry in it: "Button" needs templates/Button.json with a
// "Button" under "templates". Other templates in that file cannot be fetched from here by their
// own names, but templates of the same file find them through their owner.
Result<SceneTemplate> SceneLibrary::SharedTemplate(std::string_view name) {
  if (!IsValidAssetName(name)) return Error{"not a valid template name: " + Quote(name)};
  auto it = templateFiles_.find(name);
  if (it == templateFiles_.end()) {
    std::filesystem::path path = root_ / "scenes" / "templates" / (std::string(name) + ".json");
    if (!std::filesystem::exists(path)) return Error{"no template " + Quote(name)};
    // Entered before parsing, so a template naming itself finds its own file.
    auto file = ReadFile(path, std::string(name));
    if (!file.ok()) return file.error();
    // Stored after the parse has succeeded, so a failed file leaves no entry. A template that
    // names itself does not come here during the parse, since Builder::FindTemplate() finds it in
    // the description being checked. The entry also keeps that description alive for the weak
    // owner links of its templates.
    it = templateFiles_.emplace(std::string(name), *file).first;
  }
  auto t = it->second->templates.find(name);
  if (t == it->second->templates.end()) {
    return Error{it->second->file + " does not define template " + Quote(name)};
  }
  return SceneTemplate(t->second);
}

// Moves the values out of the builder's list. Entries of dead components are dropped first, so
// building and destroying copies again and again does not make the list grow without end.
void SceneLibrary::KeepRoleValues(std::vector<RoleValue>& built) {
  if (built.empty()) return;
  std::erase_if(roleValues_, [](const RoleValue& v) { return !v.component.get(); });
  for (RoleValue& v : built) roleValues_.push_back(std::move(v));
}

namespace {

// Role values hold no references to objects or templates.
class NoReferences : public ResolveContext {
 public:
  SceneObject* FindObject(std::string_view) override { return nullptr; }
  Result<SceneTemplate> FindTemplate(std::string_view) override { return Error{"no templates here"}; }
};

}  // namespace

void SceneLibrary::ReapplyRoleValues() {
  std::erase_if(roleValues_, [](const RoleValue& v) { return !v.component.get(); });
  NoReferences none;
  for (const RoleValue& v : roleValues_) {
    Component* c = v.component.get();
    // Decodes the original "@" text again, which is how the field picks up the role's present
    // value. An error is logged and the loop goes on, so one bad field does not hold back the
    // others.
    Status s = v.field->decode(*c, v.value, none);
    if (!s.ok()) {
      Log::Error("theme: " + (c->object() ? c->object()->Path() : std::string("?")) + ": field " +
                 Quote(v.field->name) + ": " + s.message());
    }
  }
}

Status SceneLibrary::Build(const SceneDescription& description, Scene& scene) {
  Builder builder(*this, &description, nullptr);
  std::vector<std::unique_ptr<SceneObject>> roots;
  // All roots are created and registered before any value is applied, so a field in the first root
  // can refer to an object under the last.
  for (const auto& root : description.roots) {
    roots.push_back(builder.Create(root, root.name));
    builder.AddRoot(roots.back().get());
  }
  Status s = builder.ApplyValues(description.file);
  // The roots are still owned by the local list here, so returning frees them and `scene` has
  // received nothing.
  if (!s.ok()) return s;
  // Done only once every value is in, and before the objects are attached.
  KeepRoleValues(builder.roleValues());
  for (auto& root : roots) scene.AdoptRoot(std::move(root));
  return Ok();
}

// Returns a plain pointer to the new root, owned by `parent` or, when that is null, by
// fallbackScene. The builder points into `source`, which must stay alive during the call.
Result<SceneObject*> SceneLibrary::Instantiate(const TemplateSource& source, SceneObject* parent,
                                               Scene& fallbackScene) {
  Builder builder(*this, nullptr, &source);
  auto copy = builder.Create(source.root, source.root.name);
  builder.AddRoot(copy.get());
  Status s = builder.ApplyValues(source.file + ": template \"" + source.name + "\"");
  if (!s.ok()) return s.error();
  KeepRoleValues(builder.roleValues());
  // Taken before the move below empties `copy`; the object itself stays at the same address.
  SceneObject* root = copy.get();
  if (parent) {
    parent->AdoptChild(std::move(copy));
  } else {
    fallbackScene.AdoptRoot(std::move(copy));
  }
  return root;
}

}  // namespace gh
