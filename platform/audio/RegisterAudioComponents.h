// Registers the sound components (AudioPlayer, Reverb) with the component registry. Call once at
// start, before scenes are loaded; calling again does nothing.
#pragma once

namespace gh {

void RegisterAudioComponents();

}  // namespace gh
