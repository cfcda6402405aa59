// Component schemas: each component type declares, once, its configurable fields, callable
// operations and routines startable by name. The scene loader, the automation driver and error
// messages all go through the schema.
//
//   class RotateAnim : public Behaviour {
//    public:
//     float speed = 1.0f;
//     static void Describe(SchemaBuilder<RotateAnim>& s) { s.Field("speed", &RotateAnim::speed); }
//   };
//   registry.Add<RotateAnim>("RotateAnim");
//
// Field values are read from and written as Json through FieldCodec<T>. This header gives codecs
// for numbers, booleans, text, lists, references to objects and components, templates, events and
// hand-off slots; a layer adds codecs for its own value types by specializing FieldCodec.
// A codec provides:
//   static constexpr const char* kTypeName;                       for error messages
//   static Status Decode(const Json&, T&, ResolveContext&);       a clear reason on failure
//   static Json Encode(const T&);
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/HandOffSlot.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Result.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"

namespace gh {

// Resolves the references in configured values: object paths (relative to the file being loaded,
// or absolute "Scene/Root/Child" for the driver) and template names.
class ResolveContext {
 public:
  virtual ~ResolveContext() = default;
  virtual SceneObject* FindObject(std::string_view path) = 0;
  virtual Result<SceneTemplate> FindTemplate(std::string_view name) = 0;
};

template <class T, class Enable = void>
struct FieldCodec;

struct FieldInfo {
  std::string name;
  std::string typeName;
  std::function<Status(Component&, const Json&, ResolveContext&)> decode;
  std::function<Json(const Component&)> encode;
};

struct OperationInfo {
  std::string name;
  std::vector<std::string> argumentTypes;
  // Decodes the arguments and returns the call, ready to run (with its result as Json).
  std::function<Result<std::function<Json()>>(Component&, const Json::Array&, ResolveContext&)>
      bind;
};

struct RoutineInfo {
  std::string name;
  std::function<Routine(Component&)> make;
};

class ComponentSchema {
 public:
  ComponentSchema(std::string name, std::type_index type) : name_(std::move(name)), type_(type) {}

  const std::string& name() const { return name_; }
  std::type_index type() const { return type_; }
  const ComponentSchema* base() const { return base_; }
  bool abstract() const { return !make_; }
  // True when this type is `other` or derives from it.
  bool IsA(const ComponentSchema& other) const;

  // Searched in this type first, then its base types.
  const FieldInfo* FindField(std::string_view name) const;
  const OperationInfo* FindOperation(std::string_view name) const;
  const RoutineInfo* FindRoutine(std::string_view name) const;
  const std::vector<FieldInfo>& fields() const { return fields_; }
  const std::vector<OperationInfo>& operations() const { return operations_; }

  std::unique_ptr<Component> Make() const { return make_(); }

 private:
  template <class T>
  friend class SchemaBuilder;
  friend class ComponentRegistry;

  std::string name_;
  std::type_index type_;
  const ComponentSchema* base_ = nullptr;
  std::function<std::unique_ptr<Component>()> make_;
  std::vector<FieldInfo> fields_;
  std::vector<OperationInfo> operations_;
  std::vector<RoutineInfo> routines_;
};

template <class T>
class SchemaBuilder {
 public:
  explicit SchemaBuilder(ComponentSchema& schema) : schema_(schema) {}

  template <class M, class Owner>
  SchemaBuilder& Field(std::string name, M Owner::*member) {
    static_assert(std::is_base_of_v<Owner, T>);
    schema_.fields_.push_back(FieldInfo{
        std::move(name), FieldCodec<M>::kTypeName,
        [member](Component& c, const Json& v, ResolveContext& ctx) {
          return FieldCodec<M>::Decode(v, static_cast<T&>(c).*member, ctx);
        },
        [member](const Component& c) {
          return FieldCodec<M>::Encode(static_cast<const T&>(c).*member);
        }});
    return *this;
  }

  template <class R, class Owner, class... Args>
  SchemaBuilder& Operation(std::string name, R (Owner::*fn)(Args...)) {
    static_assert(std::is_base_of_v<Owner, T>);
    schema_.operations_.push_back(OperationInfo{
        std::move(name), {FieldCodec<std::decay_t<Args>>::kTypeName...},
        [fn](Component& c, const Json::Array& args,
             ResolveContext& ctx) -> Result<std::function<Json()>> {
          return Bind(static_cast<T&>(c), fn, args, ctx, std::index_sequence_for<Args...>{});
        }});
    return *this;
  }

  // A routine that can be started by name: `Routine Fn()` (or returning a Routine otherwise).
  template <class Owner>
  SchemaBuilder& RoutineByName(std::string name, Routine (Owner::*fn)()) {
    static_assert(std::is_base_of_v<Owner, T>);
    schema_.routines_.push_back(
        RoutineInfo{std::move(name), [fn](Component& c) { return (static_cast<T&>(c).*fn)(); }});
    return *this;
  }

 private:
  template <class R, class Owner, class... Args, size_t... I>
  static Result<std::function<Json()>> Bind(T& target, R (Owner::*fn)(Args...),
                                            const Json::Array& args, ResolveContext& ctx,
                                            std::index_sequence<I...>) {
    if (args.size() != sizeof...(Args)) {
      return Error{"takes " + std::to_string(sizeof...(Args)) + " argument(s), given " +
                   std::to_string(args.size())};
    }
    std::tuple<std::decay_t<Args>...> values;
    Status status = Ok();
    ((status.ok() ? (status = DecodeArgument<I>(args[I], std::get<I>(values), ctx), 0) : 0), ...);
    if (!status.ok()) return status.error();
    Ref<T> ref(&target);
    return std::function<Json()>([ref, fn, values]() mutable -> Json {
      T* t = ref.get();
      if (!t) return Json();
      if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&... a) { (t->*fn)(a...); }, values);
        return Json();
      } else {
        return FieldCodec<std::decay_t<R>>::Encode(
            std::apply([&](auto&... a) { return (t->*fn)(a...); }, values));
      }
    });
  }

  template <size_t I, class A>
  static Status DecodeArgument(const Json& v, A& out, ResolveContext& ctx) {
    Status s = FieldCodec<A>::Decode(v, out, ctx);
    if (!s.ok()) return Error{"argument " + std::to_string(I + 1) + ": " + s.message()};
    return s;
  }

  ComponentSchema& schema_;
};

// The registered component types. Each layer registers its own types once at start.
class ComponentRegistry {
 public:
  static ComponentRegistry& Global();

  // Registers T under `name`, with T::Describe(SchemaBuilder<T>&) if T has one. `Base` names a
  // registered base type whose fields, operations and routines T inherits. Registering the same
  // type again is a no-op.
  template <class T, class Base = void>
  const ComponentSchema& Add(std::string name) {
    if (const ComponentSchema* existing = Find(std::type_index(typeid(T)))) return *existing;
    auto schema = std::make_unique<ComponentSchema>(std::move(name), std::type_index(typeid(T)));
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>);
      schema->base_ = Find(std::type_index(typeid(Base)));
    }
    if constexpr (!std::is_abstract_v<T>) {
      schema->make_ = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
    }
    if constexpr (requires(SchemaBuilder<T>& b) { T::Describe(b); }) {
      SchemaBuilder<T> builder(*schema);
      T::Describe(builder);
    }
    return Insert(std::move(schema));
  }

  const ComponentSchema* Find(std::string_view name) const;
  const ComponentSchema* Find(std::type_index type) const;

 private:
  const ComponentSchema& Insert(std::unique_ptr<ComponentSchema> schema);

  std::vector<std::unique_ptr<ComponentSchema>> schemas_;
  std::unordered_map<std::type_index, const ComponentSchema*> byType_;
};

// ---- Codecs ---------------------------------------------------------------------------------

namespace codec_detail {
Status Mismatch(const char* expected, const Json& got);
Result<SceneObject*> DecodeObjectRef(const Json& v, ResolveContext& ctx);
Result<Component*> DecodeComponentRef(const Json& v, ResolveContext& ctx,
                                      const ComponentSchema* wanted);
Json EncodeObject(const SceneObject* object);
Json EncodeComponent(const Component* component);
const ComponentSchema* SchemaOf(std::type_index type);
// One wired call; it is given the event's arguments as Json (and ignores them when the wiring
// named arguments of its own).
using WiredCall = std::function<void(const Json::Array& eventArguments)>;
// Decodes an event wiring list: [{"target": PATH, "call": "Type.Operation", "args": [...]}].
// A call without "args" takes the event's arguments, of which there are eventArgumentCount.
Result<std::vector<WiredCall>> DecodeWiring(const Json& v, ResolveContext& ctx,
                                            size_t eventArgumentCount);
}  // namespace codec_detail

template <>
struct FieldCodec<bool> {
  static constexpr const char* kTypeName = "boolean";
  static Status Decode(const Json& v, bool& out, ResolveContext&) {
    if (!v.isBool()) return codec_detail::Mismatch(kTypeName, v);
    out = v.asBool();
    return Ok();
  }
  static Json Encode(bool v) { return Json(v); }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr const char* kTypeName = "whole number";
  static Status Decode(const Json& v, T& out, ResolveContext&) {
    if (!v.isNumber() || std::trunc(v.asNumber()) != v.asNumber()) {
      return codec_detail::Mismatch(kTypeName, v);
    }
    double n = v.asNumber();
    if (n < static_cast<double>(std::numeric_limits<T>::min()) ||
        n > static_cast<double>(std::numeric_limits<T>::max())) {
      return Error{"expected a whole number in range, got " + v.Dump()};
    }
    out = static_cast<T>(n);
    return Ok();
  }
  static Json Encode(T v) { return Json(static_cast<double>(v)); }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr const char* kTypeName = "number";
  static Status Decode(const Json& v, T& out, ResolveContext&) {
    if (!v.isNumber()) return codec_detail::Mismatch(kTypeName, v);
    out = static_cast<T>(v.asNumber());
    return Ok();
  }
  static Json Encode(T v) { return Json(static_cast<double>(v)); }
};

template <>
struct FieldCodec<std::string> {
  static constexpr const char* kTypeName = "text";
  static Status Decode(const Json& v, std::string& out, ResolveContext&) {
    if (!v.isString()) return codec_detail::Mismatch(kTypeName, v);
    out = v.asString();
    return Ok();
  }
  static Json Encode(const std::string& v) { return Json(v); }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static constexpr const char* kTypeName = "list";
  static Status Decode(const Json& v, std::vector<T>& out, ResolveContext& ctx) {
    if (v.isNull()) {
      out.clear();
      return Ok();
    }
    if (!v.isArray()) return codec_detail::Mismatch(kTypeName, v);
    std::vector<T> decoded(v.items().size());
    for (size_t i = 0; i < decoded.size(); ++i) {
      Status s = FieldCodec<T>::Decode(v.items()[i], decoded[i], ctx);
      if (!s.ok()) return Error{"item " + std::to_string(i + 1) + ": " + s.message()};
    }
    out = std::move(decoded);
    return Ok();
  }
  static Json Encode(const std::vector<T>& v) {
    Json::Array items;
    for (const auto& item : v) items.push_back(FieldCodec<T>::Encode(item));
    return Json(std::move(items));
  }
};

// An object reference: {"ref": "Root/Child"} or null.
template <>
struct FieldCodec<Ref<SceneObject>> {
  static constexpr const char* kTypeName = "object reference";
  static Status Decode(const Json& v, Ref<SceneObject>& out, ResolveContext& ctx) {
    auto object = codec_detail::DecodeObjectRef(v, ctx);
    if (!object.ok()) return object.error();
    out = *object;
    return Ok();
  }
  static Json Encode(const Ref<SceneObject>& v) { return codec_detail::EncodeObject(v.get()); }
};

// A component reference: {"ref": "Root/Child"} (the object's first component of the field's
// type) or {"ref": "Root/Child", "component": "TypeName"}, or null.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static constexpr const char* kTypeName = "component reference";
  static Status Decode(const Json& v, Ref<T>& out, ResolveContext& ctx) {
    auto c = codec_detail::DecodeComponentRef(v, ctx, codec_detail::SchemaOf(typeid(T)));
    if (!c.ok()) return c.error();
    T* typed = dynamic_cast<T*>(*c);
    if (*c && !typed) return Error{"the referenced component is of another type"};
    out = typed;
    return Ok();
  }
  static Json Encode(const Ref<T>& v) { return codec_detail::EncodeComponent(v.get()); }
};

// A template: {"template": "Name"} or null.
template <>
struct FieldCodec<SceneTemplate> {
  static constexpr const char* kTypeName = "template";
  static Status Decode(const Json& v, SceneTemplate& out, ResolveContext& ctx);
  static Json Encode(const SceneTemplate& v);
};

// Event wiring: a list of calls made, in order, when the event is raised. A wired call with
// "args" of its own is made with those; one without is made with the event's arguments.
// Events whose arguments have no codec (a player, an event kind) pass none on: their wired calls
// name their own.
template <class T>
concept Forwardable = requires(const std::decay_t<T>& v) { FieldCodec<std::decay_t<T>>::Encode(v); };

template <class... Args>
struct FieldCodec<Event<Args...>> {
  static constexpr const char* kTypeName = "event wiring";
  static constexpr bool kForwards = (sizeof...(Args) > 0) && (Forwardable<Args> && ...);
  static Status Decode(const Json& v, Event<Args...>& out, ResolveContext& ctx) {
    auto calls = codec_detail::DecodeWiring(v, ctx, kForwards ? sizeof...(Args) : 0);
    if (!calls.ok()) return calls.error();
    for (auto& call : *calls) {
      out.AddSceneListener([call](Args... args) {
        if constexpr (!kForwards) {
          ((void)args, ...);
          static const Json::Array kNone;
          call(kNone);
        } else {
          call(Json::Array{FieldCodec<std::decay_t<Args>>::Encode(args)...});
        }
      });
    }
    return Ok();
  }
  static Json Encode(const Event<Args...>& v) {
    Json o = Json::MakeObject();
    o.Set("sceneListeners", Json(static_cast<double>(v.sceneListenerCount())));
    o.Set("runtimeListeners", Json(static_cast<double>(v.runtimeListenerCount())));
    return o;
  }
};

template <>
struct FieldCodec<HandOffSlot<std::string>> {
  static constexpr const char* kTypeName = "text";
  static Status Decode(const Json& v, HandOffSlot<std::string>& out, ResolveContext&) {
    if (!v.isString()) return codec_detail::Mismatch(kTypeName, v);
    out.Store(v.asString());
    return Ok();
  }
  static Json Encode(const HandOffSlot<std::string>& v) { return Json(v.Peek()); }
};

}  // namespace gh
