#pragma once

namespace gh {

// Registers the component types of hunt sessions' screens.
void RegisterHuntComponents();

}  // namespace gh
