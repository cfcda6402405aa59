// Registers the shared-stories component types with the global registry.
#pragma once

namespace gh {

void RegisterStoryComponents();

}  // namespace gh
