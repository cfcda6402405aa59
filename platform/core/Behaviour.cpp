/*
 * Forwards routine and frame-time requests to the Runtime singleton, passing this behaviour as the
 * owner of its routines. Named routines are first looked up in the type's schema.
 */
#include "platform/core/Behaviour.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  return Runtime::Get().routines().Start(this, std::move(routine));
}

RoutineHandle Behaviour::StartRoutine(std::string_view name) {
  const RoutineInfo* info = schema().FindRoutine(name);
  if (!info) {
    Log::Error(std::string(typeName()) + " has no routine named \"" + std::string(name) + "\"");
    return {};
  }
  // The name passed on is the schema's own string, because a string_view need not end in a null
  // character.
  return Runtime::Get().routines().Start(this, info->make(*this), info->name.c_str());
}

void Behaviour::StopRoutine(std::string_view name) {
  // An unknown name is ignored here without a log entry.
  if (const RoutineInfo* info = schema().FindRoutine(name)) {
    Runtime::Get().routines().StopNamed(this, info->name.c_str());
  }
}

void Behaviour::StopAllRoutines() {
  // The check makes this a no-op when there is no runtime.
  if (Runtime::Exists()) Runtime::Get().routines().StopAll(this);
}

float Behaviour::DeltaTime() { return Runtime::Get().clock().deltaTime(); }
RandomSource& Behaviour::Random() { return Runtime::Get().random(); }

}  // namespace gh
