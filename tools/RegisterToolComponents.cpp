/*
 * Enters the tool framework's component types in the global registry, each under its string name.
 */
#include "tools/RegisterToolComponents.h"

#include "platform/core/Schema.h"
#include "tools/GhostHuntTool.h"
#include "tools/ToolDescription.h"
#include "tools/ToolPowerButton.h"

namespace gh {

void RegisterToolComponents() {
  auto& registry = ComponentRegistry::Global();
  registry.Add<GhostHuntTool>("GhostHuntTool");
  registry.Add<ToolDescription>("ToolDescription");
  // ToolDescription is named as the base; DRToolDescription::Describe adds only two fields.
  registry.Add<DRToolDescription, ToolDescription>("DRToolDescription");
  registry.Add<ToolPowerButton>("ToolPowerButton");
}

}  // namespace gh
