// Registers the media components (VideoPlayer, VideoSurface) with the component registry. Call
// once at start, before scenes are loaded; calling again does nothing.
#pragma once

namespace gh {

void RegisterMediaComponents();

}  // namespace gh
