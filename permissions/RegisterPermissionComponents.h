// Registers the permissions manager. Call once at start.
#pragma once

namespace gh {

void RegisterPermissionComponents();

}  // namespace gh
