#include "permissions/RegisterPermissionComponents.h"

#include "permissions/PermissionsManager.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterPermissionComponents() {
  ComponentRegistry::Global().Add<PermissionsManager>("PermissionsManager");
}

}  // namespace gh
