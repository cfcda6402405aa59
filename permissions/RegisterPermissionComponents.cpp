/*
 * Puts both permission components into the global registry, each under a string equal to its class
 * name.
 */
#include "permissions/RegisterPermissionComponents.h"

#include "permissions/PermissionSettings.h"
#include "permissions/PermissionsManager.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterPermissionComponents() {
  ComponentRegistry::Global().Add<PermissionsManager>("PermissionsManager");
  ComponentRegistry::Global().Add<PermissionSettings>("PermissionSettings");
}

}  // namespace gh
