// Registers the tool framework's component types.
#pragma once

namespace gh {

void RegisterToolComponents();

}  // namespace gh
