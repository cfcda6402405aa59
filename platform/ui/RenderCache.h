// RenderCache: what the renderer keeps for one graphic between frames (its textures). The
// graphic owns its cache and destroys it with itself; only the renderer creates or reads one.
#pragma once

namespace gh {

class RenderCache {
 public:
  virtual ~RenderCache() = default;
};

}  // namespace gh
