// Registers the word generator's component types with the component registry; calling again
// does nothing. Registers the tool framework, UI and speech components first.
#pragma once

namespace gh {

void RegisterWordGenComponents();

}  // namespace gh
