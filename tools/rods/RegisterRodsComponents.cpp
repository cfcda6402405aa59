/*
 * Adds both rod rigs to the global component registry, each under the name of its class.
 */
#include "tools/rods/RegisterRodsComponents.h"

#include "platform/core/Schema.h"
#include "tools/rods/DRPrototype3D.h"
#include "tools/rods/DRTesting.h"

namespace gh {

void RegisterRodsComponents() {
  ComponentRegistry::Global().Add<DRPrototype3D>("DRPrototype3D");
  ComponentRegistry::Global().Add<DRTesting>("DRTesting");
}

}  // namespace gh
