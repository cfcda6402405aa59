/*
 * Adds Portal to the global component registry under the name "Portal".
 */
#include "tools/portal/RegisterPortalComponents.h"

#include "platform/core/Schema.h"
#include "tools/portal/Portal.h"

namespace gh {

void RegisterPortalComponents() { ComponentRegistry::Global().Add<Portal>("Portal"); }

}  // namespace gh
