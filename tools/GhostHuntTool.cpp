/*
 * Makes the tool's on/off state and its two switch calls reachable by name.
 */
#include "tools/GhostHuntTool.h"

#include "platform/core/Schema.h"

namespace gh {

void GhostHuntTool::Describe(SchemaBuilder<GhostHuntTool>& s) {
  s.Field("isOn", &GhostHuntTool::isOn)
      .Operation("TurnOn", &GhostHuntTool::TurnOn)
      .Operation("TurnOff", &GhostHuntTool::TurnOff);
}

}  // namespace gh
