/*
 * Carries out JSON commands against the running scenes and answers each with one JSON text. Handle
 * parses the line, finds the handler in commands_ and turns its Result into ok with the handler's
 * members, or into an error text. Commands about an object find it through ResolveTarget and reach
 * its component's fields and operations by name through the schema. Of the commands set up here
 * only frames and wait advance the runtime, so a change that needs a frame shows up only after one
 * of them.
 */
#include "main/Driver.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/RandomSource.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

// References in arguments are absolute object paths: "Scene/Root/Child".
class AbsoluteContext : public ResolveContext {
 public:
  // Holds the runtime by reference and must not outlive it; Call makes one on its stack for each
  // command.
  explicit AbsoluteContext(Runtime& rt) : rt_(rt) {}
  SceneObject* FindObject(std::string_view path) override { return rt_.scenes().FindObject(path); }
  Result<SceneTemplate> FindTemplate(std::string_view name) override {
    return rt_.library().SharedTemplate(name);
  }

 private:
  Runtime& rt_;
};

template <class Visit>
void ForEachObject(SceneObject& object, Visit& visit) {
  // An object is visited before its children, and destroyed ones are visited too, so each visitor
  // has to test destroyed() itself.
  visit(object);
  for (size_t i = 0; i < object.childCount(); ++i) ForEachObject(*object.child(i), visit);
}

template <class Visit>
void ForEachObject(Runtime& rt, Visit visit) {
  // Goes through the scenes and their roots in order, so the first match a visitor finds is the
  // same from run to run while the scenes are unchanged.
  for (size_t s = 0; s < rt.scenes().sceneCount(); ++s) {
    Scene& scene = rt.scenes().scene(s);
    for (size_t i = 0; i < scene.rootCount(); ++i) ForEachObject(*scene.root(i), visit);
  }
}

// "Type.member" split in two.
Result<std::pair<std::string, std::string>> SplitMember(const Json* spec, const char* what) {
  // A null spec is accepted and refused with the same message, so callers can pass the result of
  // Find unchecked.
  if (!spec || !spec->isString()) return Error{std::string("\"") + what + "\" must be \"Type.name\""};
  const std::string& s = spec->asString();
  // Split at the first dot, so A.b.c gives A and b.c. A text with no dot, or with nothing before
  // or after it, is refused.
  size_t dot = s.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == s.size()) {
    return Error{std::string("\"") + what + "\" must be \"Type.name\", not \"" + s + "\""};
  }
  return std::pair{s.substr(0, dot), s.substr(dot + 1)};
}

Result<Component*> ComponentOn(SceneObject& object, const std::string& type) {
  Component* c = object.GetComponentByName(type);
  if (!c) return Error{object.Path() + " has no " + type};
  return c;
}

Json DescribeObject(const SceneObject& o) {
  Json out = Json::MakeObject();
  out.Set("name", o.name());
  out.Set("path", o.Path());
  out.Set("active", o.activeInHierarchy());
  Json components = Json::MakeArray();
  const std::string* text = nullptr;
  for (size_t i = 0; i < o.componentCount(); ++i) {
    Component* c = o.component(i);
    if (c->destroyed()) continue;
    components.Append(Json(c->typeName()));
    // Only the first live component that shows a text counts; later ones on the same object do not
    // replace it.
    if (!text) text = c->ShownText();
  }
  out.Set("components", std::move(components));
  if (text) out.Set("text", *text);
  Json children = Json::MakeArray();
  for (size_t i = 0; i < o.childCount(); ++i) {
    // A destroyed child is left out together with everything below it.
    if (!o.child(i)->destroyed()) children.Append(DescribeObject(*o.child(i)));
  }
  out.Set("children", std::move(children));
  return out;
}

}  // namespace

Driver::Driver(Runtime& runtime) : runtime_(runtime) {
  // Wraps a member function as a command. The wrapper keeps this, so the driver must stay at its
  // address for as long as its commands can be called.
  auto bind = [this](Result<Json> (Driver::*fn)(const Json&)) {
    return [this, fn](const Json& c) { return (this->*fn)(c); };
  };
  AddCommand("frames", bind(&Driver::Frames));
  AddCommand("wait", bind(&Driver::Wait));
  AddCommand("get", bind(&Driver::Get));
  AddCommand("call", bind(&Driver::Call));
  AddCommand("tree", bind(&Driver::Tree));
  AddCommand("log", bind(&Driver::TakeLog));
  AddCommand("random", bind(&Driver::QueueRandom));
  AddCommand("quit", [this](const Json&) -> Result<Json> {
    // Only raises a flag, so this command is still answered like the others before whoever reads
    // the flag acts on it.
    quit_ = true;
    return Json::MakeObject();
  });
}

void Driver::AddCommand(std::string name, Command command) {
  // A name that is already taken gets the new command in place of the old one.
  commands_[std::move(name)] = std::move(command);
}

std::string Driver::Handle(std::string_view line) {
  // Called on the spot, so each failed check can return its own error and all of them end up in
  // one Result, answered in one place below.
  auto answer = [&]() -> Result<Json> {
    auto command = Json::Parse(line);
    if (!command.ok()) return command.error();
    if (!command->isObject()) return Error{"a command is a JSON object {\"cmd\": ...}"};
    const Json* name = command->Find("cmd");
    if (!name || !name->isString()) return Error{"a command needs \"cmd\""};
    auto it = commands_.find(name->asString());
    if (it == commands_.end()) return Error{"unknown command \"" + name->asString() + "\""};
    return it->second(*command);
  }();
  Json out = Json::MakeObject();
  if (answer.ok()) {
    out.Set("ok", true);
    // The handler's members are laid beside ok at the top level. A result that is not an object
    // adds nothing, and the answer is then just ok.
    if (answer->isObject()) {
      for (auto& [k, v] : answer->members()) out.Set(k, v);
    }
  } else {
    out.Set("ok", false);
    out.Set("error", answer.message());
  }
  return out.Dump();
}

void Driver::RunFrames(uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) runtime_.RunFrame();
}

Json Driver::FrameAnswer() const {
  Json out = Json::MakeObject();
  out.Set("frame", Json(runtime_.clock().frame()));
  out.Set("time", Json(runtime_.clock().time()));
  return out;
}

Result<Json> Driver::Frames(const Json& command) {
  const Json* n = command.Find("n");
  // No n means one frame. A value of another type becomes -1, so the range check refuses it along
  // with negative numbers and fractions such as 2.5. Zero is allowed and only reports the frame
  // and time.
  double count = n ? (n->isNumber() ? n->asNumber() : -1) : 1;
  if (count < 0 || count != std::floor(count) || count > 1e7) {
    return Error{"\"n\" must be a whole number of frames from 0 to 10000000"};
  }
  RunFrames(static_cast<uint64_t>(count));
  return FrameAnswer();
}

Result<Json> Driver::Wait(const Json& command) {
  const Json* s = command.Find("seconds");
  if (!s || !s->isNumber() || s->asNumber() < 0 || s->asNumber() > 86400) {
    return Error{"\"seconds\" must be a number of seconds from 0 to 86400"};
  }
  // Measured on the runtime's clock, not in real time. The small margin in the loop absorbs
  // rounding: ten steps of 0.1 add up to just under 1.0 and would otherwise cost an eleventh
  // frame. The last frame may end somewhat past the moment asked for.
  const double until = runtime_.clock().time() + s->asNumber();
  while (runtime_.clock().time() + 1e-9 < until) runtime_.RunFrame();
  return FrameAnswer();
}

Result<SceneObject*> Driver::ResolveTarget(const Json& target) const {
  if (target.isString()) {
    if (SceneObject* o = runtime_.scenes().FindObject(target.asString())) return o;
    return Error{"no object at \"" + target.asString() + "\""};
  }
  if (!target.isObject()) return Error{"a target is a path or {\"path\"|\"type\"|\"text\"|\"field\": ...}"};
  // The keys are tried in the order path, type, text, field, and the first one present decides;
  // others beside it are ignored.
  if (const Json* path = target.Find("path")) return ResolveTarget(*path);
  if (const Json* type = target.Find("type")) {
    if (!type->isString()) return Error{"\"type\" must be a component type name"};
    // All carriers are collected, not just the first, because a type found on several objects is
    // an error that names two of them. Inactive objects count as well.
    std::vector<SceneObject*> found;
    ForEachObject(runtime_, [&](SceneObject& o) {
      if (!o.destroyed() && o.GetComponentByName(type->asString())) found.push_back(&o);
    });
    if (found.empty()) return Error{"no object carries " + type->asString()};
    if (found.size() > 1) {
      return Error{std::to_string(found.size()) + " objects carry " + type->asString() +
                   " (first " + found[0]->Path() + ", then " + found[1]->Path() + ")"};
    }
    return found[0];
  }
  if (const Json* text = target.Find("text")) {
    if (!text->isString()) return Error{"\"text\" must be a text"};
    // Without a registered Button type no climb to a parent is made, and the first plain match is
    // the answer.
    const bool haveButtons = ComponentRegistry::Global().Find("Button") != nullptr;
    SceneObject* best = nullptr;
    SceneObject* plain = nullptr;
    ForEachObject(runtime_, [&](SceneObject& o) {
      // The walk cannot be stopped from inside, so once a button is found the remaining visits
      // return at once. Inactive objects are passed over because their text is not shown.
      if (best || o.destroyed() || !o.activeInHierarchy()) return;
      for (size_t i = 0; i < o.componentCount(); ++i) {
        const std::string* shown = o.component(i)->ShownText();
        if (!shown || *shown != text->asString()) continue;
        // Kept as a fallback while the search goes on: a later match on or under a Button is
        // preferred to an earlier one that has none.
        if (!plain) plain = &o;
        // Starts at the object itself and goes up, so the label End inside a button resolves to
        // the object carrying the Button, which is the one that can be pressed.
        for (SceneObject* up = &o; up && haveButtons; up = up->parent()) {
          if (up->GetComponentByName("Button")) {
            best = up;
            return;
          }
        }
      }
    });
    if (best) return best;
    if (plain) return plain;
    return Error{"nothing shown says \"" + text->asString() + "\""};
  }
  if (const Json* field = target.Find("field")) {
    auto parts = SplitMember(field, "field");
    if (!parts.ok()) return parts.error();
    // Goes through the lookup by type, so the component holding the field must also be the only
    // one of its type.
    Json typeTarget = Json::MakeObject();
    typeTarget.Set("type", parts->first);
    auto holder = ResolveTarget(typeTarget);
    if (!holder.ok()) return holder.error();
    auto component = ComponentOn(**holder, parts->first);
    if (!component.ok()) return component.error();
    const FieldInfo* info = (*component)->schema().FindField(parts->second);
    if (!info) return Error{parts->first + " has no field " + parts->second};
    Json value = info->encode(**component);
    // A reference that is set encodes as a text; anything else, including a field of another kind,
    // is answered as referring to nothing.
    if (!value.isString()) return Error{field->asString() + " refers to no object"};
    // The part from # on is cut off, so Main/Panel#X leads to Main/Panel. Without a # find gives
    // npos and substr keeps the whole text.
    std::string path = value.asString().substr(0, value.asString().find('#'));
    if (SceneObject* o = runtime_.scenes().FindObject(path)) return o;
    return Error{field->asString() + " refers to no live object"};
  }
  return Error{"a target is a path or {\"path\"|\"type\"|\"text\"|\"field\": ...}"};
}

Result<Json> Driver::Get(const Json& command) {
  const Json* target = command.Find("target");
  const Json* field = command.Find("field");
  const Json* property = command.Find("property");
  // Only a starting value: the branches below either replace it or return an error.
  Result<SceneObject*> object = static_cast<SceneObject*>(nullptr);
  if (target) {
    // A given target wins. The field then only names which component and member to read on it, so
    // this works even when several objects carry the type.
    object = ResolveTarget(*target);
  } else if (field) {
    auto parts = SplitMember(field, "field");
    if (!parts.ok()) return parts.error();
    Json t = Json::MakeObject();
    t.Set("type", parts->first);
    object = ResolveTarget(t);
  } else {
    return Error{"get needs a \"target\", a \"field\" or both"};
  }
  if (!object.ok()) return object.error();
  SceneObject& o = **object;
  Json out = Json::MakeObject();
  if (field) {
    auto parts = SplitMember(field, "field");
    if (!parts.ok()) return parts.error();
    auto component = ComponentOn(o, parts->first);
    if (!component.ok()) return component.error();
    const FieldInfo* info = (*component)->schema().FindField(parts->second);
    if (!info) return Error{parts->first + " has no field " + parts->second};
    out.Set("value", info->encode(**component));
    return out;
  }
  // Looked at only when no field was asked for. A missing property, or one that is not a text,
  // reads as active, which takes the parents into account; activeSelf is the object's own switch.
  std::string p = property && property->isString() ? property->asString() : "active";
  if (p == "active") {
    out.Set("value", o.activeInHierarchy());
  } else if (p == "activeSelf") {
    out.Set("value", o.activeSelf());
  } else if (p == "name") {
    out.Set("value", o.name());
  } else if (p == "path") {
    out.Set("value", o.Path());
  } else if (p == "childCount") {
    out.Set("value", Json(static_cast<double>(o.childCount())));
  } else if (p == "enabled") {
    return Error{"\"enabled\" belongs to a component: use \"field\": \"Type.enabled\""};
  } else {
    return Error{"unknown property \"" + p + "\" (active, activeSelf, name, path, childCount)"};
  }
  return out;
}

Result<Json> Driver::Call(const Json& command) {
  auto parts = SplitMember(command.Find("op"), "op");
  if (!parts.ok()) return parts.error();
  Result<SceneObject*> object = static_cast<SceneObject*>(nullptr);
  if (const Json* target = command.Find("target")) {
    object = ResolveTarget(*target);
  } else {
    // Without a target the operation's own type finds the object, so Type.name is enough as long
    // as a single object carries that type.
    Json t = Json::MakeObject();
    t.Set("type", parts->first);
    object = ResolveTarget(t);
  }
  if (!object.ok()) return object.error();
  auto component = ComponentOn(**object, parts->first);
  if (!component.ok()) return component.error();
  const OperationInfo* op = (*component)->schema().FindOperation(parts->second);
  if (!op) return Error{parts->first + " has no operation " + parts->second};
  // Stands in for an absent args, so leaving it out is the same as giving an empty list.
  static const Json::Array kNoArgs;
  const Json* args = command.Find("args");
  if (args && !args->isArray()) return Error{"\"args\" must be a list"};
  AbsoluteContext ctx(runtime_);
  // Binding the arguments is a step of its own and can fail; its message is put after the
  // operation's name. The operation itself runs only when the bound result is called below.
  auto bound = op->bind(**component, args ? args->items() : kNoArgs, ctx);
  if (!bound.ok()) return Error{parts->first + "." + parts->second + " " + bound.message()};
  Json out = Json::MakeObject();
  out.Set("value", (*bound)());
  return out;
}

// Describes the scenes in full, inactive objects included with their active state, and leaves out
// destroyed roots as DescribeObject does destroyed children.
Result<Json> Driver::Tree(const Json&) {
  Json scenes = Json::MakeArray();
  for (size_t s = 0; s < runtime_.scenes().sceneCount(); ++s) {
    Scene& scene = runtime_.scenes().scene(s);
    Json entry = Json::MakeObject();
    entry.Set("name", scene.name());
    Json objects = Json::MakeArray();
    for (size_t i = 0; i < scene.rootCount(); ++i) {
      if (!scene.root(i)->destroyed()) objects.Append(DescribeObject(*scene.root(i)));
    }
    entry.Set("objects", std::move(objects));
    scenes.Append(std::move(entry));
  }
  Json out = Json::MakeObject();
  out.Set("scenes", std::move(scenes));
  out.Set("activeScene", runtime_.scenes().activeSceneName());
  return out;
}

Result<Json> Driver::TakeLog(const Json&) {
  Json lines = Json::MakeArray();
  for (auto& line : Log::TakeLines()) {
    Json l = Json::MakeObject();
    l.Set("level", LogLevelName(line.level));
    l.Set("text", std::move(line.text));
    lines.Append(std::move(l));
  }
  Json out = Json::MakeObject();
  out.Set("lines", std::move(lines));
  return out;
}

Result<Json> Driver::QueueRandom(const Json& command) {
  const Json* values = command.Find("values");
  if (!values || !values->isArray()) return Error{"\"values\" must be a list of numbers"};
  // The whole list is checked before any number is queued, so a refused command changes nothing:
  // 0.5 followed by a text queues neither.
  for (const auto& v : values->items()) {
    if (!v.isNumber()) return Error{"\"values\" must be a list of numbers"};
  }
  for (const auto& v : values->items()) runtime_.random().Queue(v.asNumber());
  Json out = Json::MakeObject();
  // The count comes from the random source after adding, not from the length of this list, so
  // numbers still waiting from earlier commands are included.
  out.Set("queued", Json(static_cast<double>(runtime_.random().queuedCount())));
  return out;
}

}  // namespace gh
