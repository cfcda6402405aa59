/*
 * Enters three component types in the global registry under the names given; CatBall also names
 * GhostHuntTool, which is added before it.
 */
#include "tools/catball/RegisterCatBallComponents.h"

#include "platform/core/Schema.h"
#include "tools/GhostHuntTool.h"
#include "tools/catball/CatBall.h"
#include "tools/catball/GeneratedVideo.h"

namespace gh {

void RegisterCatBallComponents() {
  auto& registry = ComponentRegistry::Global();
  registry.Add<GhostHuntTool>("GhostHuntTool");
  registry.Add<CatBall, GhostHuntTool>("CatBall");
  registry.Add<GeneratedVideo>("GeneratedVideo");
}

}  // namespace gh
