// Registers the app shell's component types. Call once at start, before scenes are loaded.
#pragma once

namespace gh {

void RegisterAppComponents();

}  // namespace gh
