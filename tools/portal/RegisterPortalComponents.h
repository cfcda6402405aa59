// Registers the portal's component type (Portal).
#pragma once

namespace gh {

void RegisterPortalComponents();

}  // namespace gh
