// TextureHandle: an SDL texture owned by a graphic's render cache. The renderer that made it
// may go first (it frees its textures itself); the handle then only forgets it. Internal to the
// renderer.
#pragma once

#include <SDL.h>

#include <memory>

namespace gh {

class TextureHandle {
 public:
  TextureHandle() = default;
  TextureHandle(SDL_Texture* texture, std::weak_ptr<void> rendererAlive)
      : texture_(texture), alive_(std::move(rendererAlive)) {}
  ~TextureHandle() { Reset(); }
  TextureHandle(const TextureHandle&) = delete;
  TextureHandle& operator=(const TextureHandle&) = delete;
  TextureHandle(TextureHandle&& o) noexcept : texture_(o.texture_), alive_(std::move(o.alive_)) {
    o.texture_ = nullptr;
  }
  TextureHandle& operator=(TextureHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      texture_ = o.texture_;
      alive_ = std::move(o.alive_);
      o.texture_ = nullptr;
    }
    return *this;
  }

  // The texture, or nullptr when there is none or its renderer is gone.
  SDL_Texture* get() const { return texture_ && !alive_.expired() ? texture_ : nullptr; }
  void Reset() {
    if (texture_ && !alive_.expired()) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }

 private:
  SDL_Texture* texture_ = nullptr;
  std::weak_ptr<void> alive_;
};

}  // namespace gh
