// DrawnFrame: what the painter drew in one frame, as the painter planned it, and the frame's
// pixels: the objects its walk reached and the graphics it drew, in drawing order, with the
// pixels each was allowed to paint, the opaque areas it painted over, and where each text's
// picture and ink landed. It is how the automation driver and the lint see the screen: it holds
// what was drawn, not a second computation of it.
//
// Everything is in window pixels (x to the right, y downward). A DrawnFrame is filled by
// Display::Look() and is valid until the scene changes (it keeps plain pointers to the objects
// and graphics of that frame, and to the text layouts drawn). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/Color.h"

namespace gh {

class Graphic;
class SceneObject;
class TextLayout;

struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool empty() const { return w <= 0 || h <= 0; }
  // The overlap (empty, with zero size, when there is none).
  PixelRect Intersect(const PixelRect& o) const;
  bool Contains(const PixelRect& o) const {
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
  }
  // The smallest rectangle holding both (an empty one adds nothing).
  PixelRect Union(const PixelRect& o) const;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct FloatRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

class DrawnFrame {
 public:
  // An object the painter's walk reached (active, under a combined opacity above 0, with a
  // layout rectangle), in drawing order.
  struct Element {
    const SceneObject* object = nullptr;
    FloatRect rect;       // its laid-out rectangle
    PixelRect shown;      // that rectangle cut to its clip and the screen (whole pixels)
    PixelRect clip;       // its clip cut to the screen (the screen when unclipped)
    float scale = 1;      // window pixels per canvas unit
    float alpha = 1;      // combined opacity
    size_t firstPiece = 0;  // pieces before this index were drawn before it
  };
  // A graphic the painter drew, in drawing order.
  struct Piece {
    const Graphic* graphic = nullptr;
    size_t element = 0;   // its object's element
    PixelRect area;       // the pixels it may paint: its rectangle cut to its clip and the screen
    float alpha = 0;      // the alpha it is painted with (colour and opacity)
    bool takesInput = false;
    bool plainFill = false;  // a plain rectangle of one colour (no picture), unturned
    bool opaque = false;  // painted all of `cover` with one opaque colour
    PixelRect cover;
    // Texts (labels and inputs): where the picture and the ink in it landed, unclipped, and the
    // clip it was drawn with; the layout drawn and its colour.
    bool text = false;
    PixelRect picture;
    PixelRect ink;        // empty when the picture has no ink
    PixelRect textClip;
    const TextLayout* layout = nullptr;
    Color textColor;      // alpha included
    // The texture the text was rasterized into (drawn unscaled: its size is the picture's) and
    // the font size in pixels it was rasterized at.
    int textureWidth = 0;
    int textureHeight = 0;
    float rasterSize = 0;
  };

  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row by row
  std::vector<Element> elements;
  std::vector<Piece> pieces;

  PixelRect screen() const { return {0, 0, width, height}; }
  uint32_t Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

  // The element of `object`, or nullptr when the painter did not reach it.
  const Element* Find(const SceneObject& object) const;
  size_t IndexOf(const Element& element) const { return static_cast<size_t>(&element - elements.data()); }

  // The parts of `area` that no opaque piece drawn from `after` on paints over, leaving out
  // the pieces of `owner` and its descendants (an element is not covered by what it holds).
  // Disjoint rectangles; the whole of `area` when that would take too many pieces. With
  // `ignore`, the pieces it holds true for are left out too (as if they were not drawn).
  std::vector<PixelRect> Uncovered(PixelRect area, size_t after, const SceneObject& owner,
                                   const std::function<bool(const Piece&)>& ignore = {}) const;
  // The bounding box of what is seen of `object`'s rectangle: cut by every clip and the screen
  // and less the opaque graphics drawn over it later; nothing when none of it is seen.
  std::optional<PixelRect> Visible(const SceneObject& object) const;
};

}  // namespace gh
