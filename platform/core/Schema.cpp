/*
 * Looks up component types and their members, and turns Json into references, templates and wired
 * event calls. Member lookups walk from a type up its base_ chain. Decoders return an Error with a
 * readable reason, and a null Json means "no reference", which is a success. DecodeWiring() builds
 * on the rest: it finds a type, a target component and an operation, then binds the arguments at
 * once or at each raise.
 */
#include "platform/core/Schema.h"

#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace gh {

// Compares addresses, which works because the registry keeps one schema per type.
bool ComponentSchema::IsA(const ComponentSchema& other) const {
  for (const ComponentSchema* s = this; s; s = s->base_) {
    if (s == &other) return true;
  }
  return false;
}

// The most derived type is searched first, so its field hides a base field of the same name.
const FieldInfo* ComponentSchema::FindField(std::string_view name) const {
  for (const ComponentSchema* s = this; s; s = s->base_) {
    for (const auto& f : s->fields_) {
      if (f.name == name) return &f;
    }
  }
  return nullptr;
}

const OperationInfo* ComponentSchema::FindOperation(std::string_view name) const {
  for (const ComponentSchema* s = this; s; s = s->base_) {
    for (const auto& op : s->operations_) {
      if (op.name == name) return &op;
    }
  }
  return nullptr;
}

const RoutineInfo* ComponentSchema::FindRoutine(std::string_view name) const {
  for (const ComponentSchema* s = this; s; s = s->base_) {
    for (const auto& r : s->routines_) {
      if (r.name == name) return &r;
    }
  }
  return nullptr;
}

ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry registry;
  return registry;
}

const ComponentSchema* ComponentRegistry::Find(std::string_view name) const {
  // Goes in registration order, so the first type registered under a name wins.
  for (const auto& s : schemas_) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

const ComponentSchema* ComponentRegistry::Find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

const ComponentSchema& ComponentRegistry::Insert(std::unique_ptr<ComponentSchema> schema) {
  // Taken before the move empties the pointer. The schema's address stays the same as the vector
  // grows, so byType_, base_ and components can keep plain pointers to it.
  const ComponentSchema* s = schema.get();
  byType_[s->type()] = s;
  schemas_.push_back(std::move(schema));
  return *s;
}

namespace codec_detail {
namespace {

// Event arguments are plain values: there is nothing to resolve.
class NoReferences : public ResolveContext {
 public:
  // DecodeObjectRef() turns this null into a "no object at" error.
  SceneObject* FindObject(std::string_view) override { return nullptr; }
  Result<SceneTemplate> FindTemplate(std::string_view name) override {
    return Error{"no template \"" + std::string(name) + "\" here"};
  }
};

}  // namespace

Status Mismatch(const char* expected, const Json& got) {
  return Error{std::string("expected ") + expected + ", got " + Json::TypeName(got.type())};
}

// A success can hold a null object, so callers check ok() first and then the pointer.
Result<SceneObject*> DecodeObjectRef(const Json& v, ResolveContext& ctx) {
  if (v.isNull()) return static_cast<SceneObject*>(nullptr);
  const Json* path = v.Find("ref");
  if (!path || !path->isString()) {
    return Error{"expected an object reference {\"ref\": \"Path/To/Object\"}, got " + v.Dump()};
  }
  SceneObject* object = ctx.FindObject(path->asString());
  if (!object) return Error{"no object at \"" + path->asString() + "\""};
  return object;
}

Result<Component*> DecodeComponentRef(const Json& v, ResolveContext& ctx,
                                      const ComponentSchema* wanted) {
  auto object = DecodeObjectRef(v, ctx);
  if (!object.ok()) return object.error();
  if (!*object) return static_cast<Component*>(nullptr);
  // A "component" name in the Json takes precedence over the type the caller wanted.
  const ComponentSchema* schema = wanted;
  if (const Json* name = v.Find("component")) {
    if (!name->isString()) return Error{"\"component\" must be a type name"};
    schema = ComponentRegistry::Global().Find(name->asString());
    if (!schema) return Error{"unknown component type \"" + name->asString() + "\""};
  }
  if (!schema) return Error{"the reference must name its \"component\" type"};
  for (size_t i = 0; i < (*object)->componentCount(); ++i) {
    Component* c = (*object)->component(i);
    // Derived types count, and the first match in component order is taken.
    if (c->schema().IsA(*schema)) return c;
  }
  return Error{"object \"" + v.Find("ref")->asString() + "\" has no " + schema->name()};
}

Json EncodeObject(const SceneObject* object) {
  // Gives the bare path, not the {"ref": ...} form that DecodeObjectRef() reads.
  return object ? Json(object->Path()) : Json();
}

Json EncodeComponent(const Component* component) {
  if (!component) return Json();
  // For example "Scene/Root/Child#TypeName".
  return Json(component->object()->Path() + "#" + std::string(component->typeName()));
}

const ComponentSchema* SchemaOf(std::type_index type) {
  return ComponentRegistry::Global().Find(type);
}

// All or nothing: the first bad entry returns an error and the calls decoded so far are dropped.
Result<std::vector<WiredCall>> DecodeWiring(const Json& v, ResolveContext& ctx,
                                            size_t eventArgumentCount) {
  std::vector<WiredCall> calls;
  if (v.isNull()) return calls;
  if (!v.isArray()) return Mismatch("a list of wired calls", v).error();
  for (size_t i = 0; i < v.items().size(); ++i) {
    const Json& entry = v.items()[i];
    // Counts from 1 for the reader, so items()[0] is reported as "wired call 1".
    std::string where = "wired call " + std::to_string(i + 1) + ": ";
    const Json* call = entry.Find("call");
    if (!call || !call->isString()) {
      return Error{where + "expected {\"target\": PATH, \"call\": \"Type.Operation\", \"args\": [...]}"};
    }
    const std::string& spec = call->asString();
    // Split at the first dot: "Door.Open" gives type "Door" and operation "Open".
    size_t dot = spec.find('.');
    if (dot == std::string::npos) return Error{where + "\"call\" must be \"Type.Operation\""};
    const ComponentSchema* type = ComponentRegistry::Global().Find(spec.substr(0, dot));
    if (!type) return Error{where + "unknown component type \"" + spec.substr(0, dot) + "\""};
    Json targetRef = Json::MakeObject();
    const Json* target = entry.Find("target");
    if (!target || !target->isString()) return Error{where + "\"target\" must be an object path"};
    // Wrapping the path lets DecodeComponentRef() do the lookup. The target is a string and not
    // null, so a successful result holds a component.
    targetRef.Set("ref", *target);
    auto component = DecodeComponentRef(targetRef, ctx, type);
    if (!component.ok()) return Error{where + component.message()};
    // Searched from the component's actual type, so an operation declared by a derived type is
    // found before one of the named type.
    const OperationInfo* op = (*component)->schema().FindOperation(spec.substr(dot + 1));
    if (!op) return Error{where + type->name() + " has no operation \"" + spec.substr(dot + 1) + "\""};
    const Json* args = entry.Find("args");
    if (args && !args->isArray()) return Error{where + "\"args\" must be a list"};
    // These arguments cannot change between raises, so they are bound now and mistakes show at
    // decoding. If the event passes nothing and the operation takes one argument, bind reports
    // "takes 1 argument(s), given 0".
    if (args || eventArgumentCount == 0) {
      static const Json::Array kNoArgs;
      auto bound = op->bind(**component, args ? args->items() : kNoArgs, ctx);
      if (!bound.ok()) return Error{where + spec + " " + bound.message()};
      std::function<Json()> fn = std::move(*bound);
      calls.push_back([fn](const Json::Array&) { fn(); });
      continue;
    }
    // No arguments of its own: the call takes the event's, checked now for their number and at
    // each raise for their values.
    if (op->argumentTypes.size() != eventArgumentCount) {
      return Error{where + spec + " takes " + std::to_string(op->argumentTypes.size()) +
                   " argument(s) but the event passes " + std::to_string(eventArgumentCount) +
                   "; give \"args\""};
    }
    // The component may be gone by the time the event is raised; the Ref then gives null and the
    // call does nothing.
    Ref<Component> receiver(*component);
    calls.push_back([receiver, op, spec](const Json::Array& eventArgs) {
      Component* c = receiver.get();
      if (!c) return;
      NoReferences none;
      auto bound = op->bind(*c, eventArgs, none);
      // The count was checked above, but a value can still fail to decode; that is logged and this
      // call skipped.
      if (!bound.ok()) {
        Log::Error("Wired call " + spec + " " + bound.message());
        return;
      }
      (*bound)();
    });
  }
  return calls;
}

}  // namespace codec_detail

// Null clears the template, while a failure leaves out unchanged.
Status FieldCodec<SceneTemplate>::Decode(const Json& v, SceneTemplate& out, ResolveContext& ctx) {
  if (v.isNull()) {
    out = SceneTemplate();
    return Ok();
  }
  const Json* name = v.Find("template");
  if (!name || !name->isString()) {
    return Error{"expected a template {\"template\": \"Name\"}, got " + v.Dump()};
  }
  auto t = ctx.FindTemplate(name->asString());
  if (!t.ok()) return t.error();
  out = *t;
  return Ok();
}

Json FieldCodec<SceneTemplate>::Encode(const SceneTemplate& v) {
  return v.valid() ? Json(v.name()) : Json();
}

}  // namespace gh
