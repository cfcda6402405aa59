/*
 * Decides by asking the library to describe the scene: success means yes, and a failure supplies
 * the reason for the log.
 */
#include "app/SceneNames.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneLibrary.h"

namespace gh {

bool IsAppScene(std::string_view name) {
  auto described = Runtime::Get().library().Describe(std::string(name));
  if (described.ok()) return true;
  Log::Error("Not one of the app's scenes: \"" + std::string(name) + "\": " + described.message());
  return false;
}

}  // namespace gh
