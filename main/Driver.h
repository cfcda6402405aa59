// Driver: the automation driver. It reads one JSON command per line and answers with one JSON
// line: {"ok":true,...} or {"ok":false,"error":"..."}. A malformed or failing command gets an
// error answer and the driver goes on. The protocol is described in docs/driver.md.
//
// Commands of the core: frames, wait, get, call, tree, log, random, quit. Layers above the core
// add theirs (tap, type, screenshot, ...) with AddCommand(). Main thread only; the driver runs
// the runtime's frames itself, so nothing moves between commands.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/Json.h"
#include "platform/core/Result.h"

namespace gh {

class Runtime;
class SceneObject;

class Driver {
 public:
  // A command's work: given the whole command, the members of its answer (an object; "ok" is
  // added) or an error.
  using Command = std::function<Result<Json>(const Json& command)>;

  explicit Driver(Runtime& runtime);

  // Handles one line and returns the answer line (without the newline).
  std::string Handle(std::string_view line);
  bool quitRequested() const { return quit_; }

  void AddCommand(std::string name, Command command);

  // Finds the object a command's "target" names: "Scene/Root/Child", {"path": ...},
  // {"type": "Behaviour"} (the one object carrying it), {"text": "..."} (the button, or else the
  // object, showing that text) or {"field": "Type.field"} (the object that field refers to).
  Result<SceneObject*> ResolveTarget(const Json& target) const;

  // Runs n frames.
  void RunFrames(uint64_t n);

 private:
  Result<Json> Frames(const Json& command);
  Result<Json> Wait(const Json& command);
  Result<Json> Get(const Json& command);
  Result<Json> Call(const Json& command);
  Result<Json> Tree(const Json& command);
  Result<Json> TakeLog(const Json& command);
  Result<Json> QueueRandom(const Json& command);
  Json FrameAnswer() const;

  Runtime& runtime_;
  std::map<std::string, Command, std::less<>> commands_;
  bool quit_ = false;
};

}  // namespace gh
