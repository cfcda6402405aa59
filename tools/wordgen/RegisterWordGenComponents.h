// Registers the word generator's component types (the generator and its presentation) with the
// component registry; calling again does nothing. Registers the tool framework, UI, audio, media
// and speech components first.
#pragma once

namespace gh {

void RegisterWordGenComponents();

}  // namespace gh
