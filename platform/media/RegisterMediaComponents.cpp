/*
 * Adds the two media component types to the global registry, each under its class name as text.
 */
#include "platform/media/RegisterMediaComponents.h"

#include "platform/core/Schema.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"

namespace gh {

void RegisterMediaComponents() {
  auto& registry = ComponentRegistry::Global();
  registry.Add<VideoPlayer>("VideoPlayer");
  registry.Add<VideoSurface>("VideoSurface");
}

}  // namespace gh
