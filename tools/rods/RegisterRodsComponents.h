// Registers the dowsing rods' component types (DRPrototype3D, DRTesting).
#pragma once

namespace gh {

void RegisterRodsComponents();

}  // namespace gh
