// Registers the component types of every layer with the component registry, once, before any
// scene is loaded.
#pragma once

namespace gh {

void RegisterComponents();

}  // namespace gh
