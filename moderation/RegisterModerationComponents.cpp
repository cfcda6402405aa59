/*
 * Adds the moderation behaviours to the global component registry, each under its class name as a
 * string.
 */
#include "moderation/RegisterModerationComponents.h"

#include "moderation/BlockedList.h"
#include "moderation/ModerationForm.h"
#include "moderation/ModerationQueue.h"
#include "moderation/ModeratorEntry.h"
#include "moderation/ReportButton.h"
#include "moderation/ReportForm.h"
#include "platform/core/Schema.h"

namespace gh {

// A behaviour without a line here is not registered by this call, even if its header is included
// above.
void RegisterModerationComponents() {
  ComponentRegistry& r = ComponentRegistry::Global();
  r.Add<BlockedList>("BlockedList");
  r.Add<ModerationForm>("ModerationForm");
  r.Add<ModerationQueue>("ModerationQueue");
  r.Add<ModeratorEntry>("ModeratorEntry");
  r.Add<ReportButton>("ReportButton");
  r.Add<ReportForm>("ReportForm");
}

}  // namespace gh
