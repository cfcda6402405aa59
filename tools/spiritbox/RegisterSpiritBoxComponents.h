// Registers the spirit box's component types (sweep engine, controls, display, tool switch) with
// the component registry; calling again does nothing. Registers the tool framework first.
#pragma once

namespace gh {

void RegisterSpiritBoxComponents();

}  // namespace gh
