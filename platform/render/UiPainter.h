// UiPainter: draws the UI of every loaded scene with an SDL renderer, in tree order (later
// objects on top); inactive objects and hidden graphics draw nothing, and objects entirely
// outside their clip or the screen are skipped. Before drawing, the walk applies aspect-ratio
// fitters. Plain rectangles of an opaque colour are written without blending, and only where
// no later one paints over them; the same goes for the black background. Where the active
// theme has an "edge" role (high contrast, where controls are as dark as the screen), the
// plain rectangle behind each control (an object with a button or a text field) gets a frame
// of that colour, 4 units (at least 2 pixels) wide just inside its rectangle, so every control shows where it is.
//
// Pictures are loaded once by name from <content root>/assets/images/<name>.png and kept; a
// missing picture is logged once and drawn as nothing. Text is rasterized into one texture per
// label and kept until its layout, its colour or the pixel scale changes (opacity is applied
// when drawing, so fades make no new pictures). The painter is owned by the display and must not outlive the renderer it was
// given; textures kept in graphics' caches outlive it safely. Describe() tells what the last
// frame drew, from the same plan it was drawn by. Internal to the platform layers.
// Main thread only.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Runtime.h"
#include "platform/render/DrawnFrame.h"
#include "platform/render/OcclusionPlan.h"
#include "platform/render/TextureHandle.h"
#include "platform/ui/UiWalk.h"
#include "platform/ui/Color.h"
#include "platform/ui/Rect.h"

namespace gh {

class Graphic;
class Image;
class RawImage;
class TextInput;
class TextLabel;
class TextLayout;

class UiPainter {
 public:
  UiPainter(SDL_Renderer* renderer, std::filesystem::path contentRoot);
  ~UiPainter();

  // Draws one frame into the renderer's target (the caller presents), which is `width` x
  // `height` pixels, every one of them painted: black where the UI leaves it bare. `time`
  // (seconds) drives the caret's blink.
  void Draw(Runtime& runtime, int width, int height, double time);

  // The object whose rectangle gets the keyboard focus ring (nullptr for none) in `color`,
  // from the next Draw on. The ring is drawn over everything, 4 pixels wide just outside the
  // rectangle (inside it where the rectangle meets the window's edge), within the clip of the
  // masks above the object.
  void ShowFocus(const SceneObject* object, Color color) {
    focus_ = object;
    focusColor_ = color;
  }

  // How many text pictures were made since the painter was created.
  uint64_t textRasterizations() const { return rasterizations_; }

  // Fills `frame`'s elements and pieces with what the last Draw() drew (the pixels are the
  // caller's to read). Valid until the scene changes.
  void Describe(DrawnFrame& frame) const;

 private:
  void DrawImage(const Image& image, const UiPlace& place, float rotation);
  void DrawRawImage(const RawImage& image, const UiPlace& place);
  void DrawLabel(const TextLabel& label, const UiPlace& place);
  void DrawInput(const TextInput& input, const UiPlace& place);
  // Draws a rasterized layout with its top-left corner at (left, top) in canvas units, its
  // lines aligned within it by `align` (0 left .. 1 right; `alignRightToLeft` for the lines of
  // right-to-left paragraphs). The picture is at least `minWidth` units wide.
  void DrawText(const class Graphic& owner, const TextLayout& layout, uint64_t version,
                float left, float top, float align, float alignRightToLeft, Color color,
                const UiPlace& place, float minWidth);
  void Fill(const Rect& r, Color color, const UiPlace& place, float rotation = 0,
            SDL_FPoint* pivot = nullptr);
  void Copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, float rotation,
            SDL_FPoint* pivot);
  // The graphics to draw this frame, in order, and the opaque plain fills among them.
  void Plan(Runtime& runtime, int width, int height);
  // The pixels a graphic covers with one opaque colour (set into `color`), or nothing when it
  // is not a plain, unturned, opaque fill.
  std::optional<SDL_Rect> OpaqueArea(const Graphic& graphic, const UiPlace& place, float rotation,
                                     const SDL_Rect& screen, Color& color) const;
  // Fills, without blending, the part of an opaque area that no later one paints over.
  void FillUncovered(size_t cover, Color color);
  void SetClip(const UiPlace& place);
  void DrawFocusRing();
  // The "edge" frame of a control's plain rectangle (see the class comment).
  void DrawEdge(const UiPlace& place, Color color);
  // Whether graphic is the plain, unturned rectangle behind a control.
  static bool IsControlFill(const Graphic& graphic, float rotation);
  SDL_Rect ClipPixels(const UiPlace& place) const;
  SDL_FRect ToPixels(const Rect& r, const UiPlace& place) const;
  SDL_Texture* Picture(const std::string& name);

  static constexpr size_t BACKGROUND = 0;  // the first area: the whole target
  static constexpr size_t NO_COVER = static_cast<size_t>(-1);
  // Where a text's picture was drawn (set by DrawText, kept by Draw for Describe).
  struct DrawnText {
    SDL_Rect picture{};
    SDL_Rect ink{};  // within the window; empty when the picture has no ink
    SDL_Rect clip{};
    const TextLayout* layout = nullptr;
    Color color;
    int textureWidth = 0;
    int textureHeight = 0;
    float rasterSize = 0;
  };
  struct Item {
    const Graphic* graphic;
    UiPlace place;
    float rotation;
    size_t cover = NO_COVER;  // its area in occlusion_, for an opaque plain fill
    Color color;              // the fill's colour, for an opaque plain fill
    size_t element = 0;       // its object in placed_
    DrawnText text;           // for texts, once drawn
    bool edged = false;       // gets the theme's edge frame
  };
  // An object the walk reached, and the first of the items drawn from it on.
  struct Placed {
    const SceneObject* object;
    UiPlace place;
    size_t firstItem;
  };

  SDL_Renderer* renderer_;
  std::vector<Item> items_;
  std::vector<Placed> placed_;
  DrawnText drawnText_;
  int width_ = 0;
  int height_ = 0;
  OcclusionPlan occlusion_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::filesystem::path root_;
  TextureHandle white_;
  std::map<std::string, TextureHandle, std::less<>> pictures_;
  double time_ = 0;
  bool clipSet_ = false;
  SDL_Rect clip_{};
  uint64_t rasterizations_ = 0;
  const SceneObject* focus_ = nullptr;
  Color focusColor_;
  std::optional<UiPlace> focusPlace_;
};

}  // namespace gh
