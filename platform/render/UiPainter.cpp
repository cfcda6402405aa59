/*
 * Paints a frame in two steps. Plan walks the UI once, notes each object it reaches in placed_ and
 * each graphic to draw in items_, and registers opaque plain fills as areas in occlusion_. Draw
 * then paints the black background and the items in that order, so an early fill can leave out the
 * pixels a later one takes. Describe reads the same lists afterwards, so it belongs after a Draw.
 * Two pieces of state link the methods: clip_ and clipSet_ mirror the renderer's clip, and
 * drawnText_ carries what DrawText did back to Draw.
 */
#include "platform/render/UiPainter.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/text/GlyphPainter.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiWalk.h"

namespace gh {
namespace {

// A graphic's text picture: one texture holding all of its lines, white, aligned within itself.
struct TextPicture : RenderCache {
  TextureHandle texture;
  // The layout version the picture was made from. Together with the size, the two alignments, the
  // colour and the width it forms the key that DrawText compares before it reuses the texture.
  uint64_t version = 0;
  float pixelSize = 0;
  float hFrac = -1;
  float hFracRightToLeft = -1;
  uint32_t rgb = 0;  // the colour baked into the picture
  int width = 0;   // pixels
  int height = 0;
  SDL_Rect ink{};  // the pixels holding ink, within the picture
};

// A raw image's uploaded picture.
struct RawPicture : RenderCache {
  TextureHandle texture;
  // Kept for comparison only; the pixels are read through the image's current buffer.
  const PixelBuffer* buffer = nullptr;
  uint64_t version = 0;
  int width = 0;
  int height = 0;
};

Uint8 Byte(float v) { return Color::Byte(v); }

// Night mode's reds: what is drawn keeps its lightness as red on black. Texts are full red (pure
// red on black is only about 5:1, so no dimmer); surfaces and pictures go dim. Pure reds (the
// night theme's own roles) are kept.
enum class Ink { Text, Fill, Picture };
Color Reddened(Color c, Ink ink, const Theme& theme) {
  // Because every result below has no green or blue, passing a colour through twice changes
  // nothing more.
  if (!theme.redOnly() || (c.g == 0 && c.b == 0)) return c;
  // The weights add up to 1, so white gives a lightness of 1 and a white fill becomes red 0.25;
  // pure green gives 0.7152 and a fill of about 0.18. Alpha is kept in each case.
  const float light = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  switch (ink) {
    case Ink::Text:
      return {1, 0, 0, c.a};
    case Ink::Fill:
      return {0.25f * light, 0, 0, c.a};
    case Ink::Picture:
      // This colour is used as a texture's colour modulation: the zeros remove the picture's own
      // green and blue, and its red channel is what remains, scaled by the tint.
      return {theme.pictureTint().r * light, 0, 0, c.a};
  }
  return c;
}

// Pixels of room right of a text picture's lines, for ink reaching past the last advance.
constexpr int TEXT_MARGIN = 4;

// The smallest rectangle holding every pixel of a 32-bit surface with an alpha above 0.
SDL_Rect InkOf(const SDL_Surface& s) {
  // Starts as an inside-out box, so the first inked pixel sets all four sides. If none is found,
  // right stays -1, which is the test for an empty result below.
  int left = s.w, top = s.h, right = -1, bottom = -1;
  const Uint32 alphaMask = s.format->Amask;
  for (int y = 0; y < s.h; ++y) {
    // The pitch counts bytes and may exceed the width times 4, so the row is found with a byte
    // pointer before it is read as 32-bit pixels.
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s.pixels) + y * s.pitch);
    for (int x = 0; x < s.w; ++x) {
      if ((row[x] & alphaMask) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0, 0, 0};
  // Both ends are inclusive, hence the + 1: ink in columns 3 to 7 is 5 pixels wide.
  return {left, top, right - left + 1, bottom - top + 1};
}

PixelRect ToPixelRect(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

UiPainter::UiPainter(SDL_Renderer* renderer, std::filesystem::path contentRoot)
    : renderer_(renderer), root_(std::move(contentRoot)) {
  items_.reserve(512);
  placed_.reserve(512);
  // One opaque white pixel, which Fill tints by modulation and stretches for turned rectangles. If
  // it cannot be made, turned fills draw nothing and unturned ones are unaffected.
  SDL_Texture* white = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STATIC, 1, 1);
  if (white) {
    const Uint32 pixel = 0xFFFFFFFF;
    SDL_UpdateTexture(white, nullptr, &pixel, 4);
    SDL_SetTextureBlendMode(white, SDL_BLENDMODE_BLEND);
  }
  white_ = TextureHandle(white, alive_);
}

// Members are destroyed only after this body has run, so the painter's own texture handles are let
// go here while alive_, which they were built with, still exists.
UiPainter::~UiPainter() {
  white_.Reset();
  pictures_.clear();
}

SDL_Texture* UiPainter::Picture(const std::string& name) {
  auto it = pictures_.find(name);
  if (it != pictures_.end()) return it->second.get();
  SDL_Texture* texture = nullptr;
  const auto path = root_ / "assets/images" / (name + ".png");
  if (SDL_Surface* surface = IMG_Load(path.c_str())) {
    texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
    if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  } else {
    Log::Error("render: cannot load the picture \"" + name + "\" (" + path.string() + "): " +
               IMG_GetError());
  }
  // A failed load is stored too, as a handle to null, so later frames find the name and do not go
  // back to the disk. Callers must therefore check for null.
  return pictures_.emplace(name, TextureHandle(texture, alive_)).first->second.get();
}

// Canvas y grows upwards and pixel y downwards, so the rectangle's top edge becomes the pixel y.
// With a canvas height of 600 and a scale of 2, a rectangle at x 10, 100 wide and 50 high with its
// top at 550 gives x 20, y 100, 200 by 100 pixels.
SDL_FRect UiPainter::ToPixels(const Rect& r, const UiPlace& place) const {
  return {r.x * place.scale, (place.canvasHeight - r.top()) * place.scale, r.w * place.scale,
          r.h * place.scale};
}

// Rounds outwards, so a pixel the clip touches only partly still counts as inside: x 10.4 with
// width 20.2 runs from 10 to 31, which is 21 pixels.
SDL_Rect UiPainter::ClipPixels(const UiPlace& place) const {
  SDL_FRect f = ToPixels(place.clip, place);
  SDL_Rect r{static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)), 0, 0};
  r.w = static_cast<int>(std::ceil(f.x + f.w)) - r.x;
  r.h = static_cast<int>(std::ceil(f.y + f.h)) - r.y;
  return r;
}

// Fill, Copy and the fill helpers draw under whatever clip was set last, so this has to come
// before them for each place.
void UiPainter::SetClip(const UiPlace& place) {
  if (!place.clipped) {
    if (clipSet_) SDL_RenderSetClipRect(renderer_, nullptr);
    clipSet_ = false;
    return;
  }
  const SDL_Rect r = ClipPixels(place);
  // Neighbouring items often share a clip, and an equal one is not sent again. The comparison
  // holds only while clip changes go through here or reset clipSet_, as Draw does.
  if (clipSet_ && r.x == clip_.x && r.y == clip_.y && r.w == clip_.w && r.h == clip_.h) return;
  SDL_RenderSetClipRect(renderer_, &r);
  clip_ = r;
  clipSet_ = true;
}

// The two kinds of "nothing" differ. No value means the graphic must be drawn the ordinary way; an
// empty rectangle means it is an opaque fill with no visible pixel, which still becomes a cover
// and then paints nothing.
std::optional<SDL_Rect> UiPainter::OpaqueArea(const Graphic& graphic, const UiPlace& place,
                                              float rotation, const SDL_Rect& screen,
                                              Color& color) const {
  if (graphic.kind() != GraphicKind::Image || rotation != 0) return std::nullopt;
  const auto& image = static_cast<const Image&>(graphic);
  if (!image.sprite.empty()) return std::nullopt;
  color = Reddened(image.DrawColor(), Ink::Fill, Theme::Active());
  color.a *= place.alpha;
  // Tested on the byte that would be written, after the place's opacity is applied, so a fading
  // panel stops hiding what lies beneath it as soon as that byte drops below 255.
  if (Byte(color.a) != 255) return std::nullopt;
  // The pixels the software renderer fills for a rectangle at fractional pixels: its corner and
  // its size each cut to whole pixels, at least one pixel wide and high.
  const SDL_FRect f = ToPixels(place.rect, place);
  // The size is cut by itself, not the far edge: x 10.7 with width 5.6 gives pixels 10 to 14, five
  // of them, although the edge lies at 16.3. An area larger than what is painted would leave
  // pixels of earlier fills unpainted.
  SDL_Rect area{static_cast<int>(f.x), static_cast<int>(f.y), std::max(static_cast<int>(f.w), 1),
                std::max(static_cast<int>(f.h), 1)};
  SDL_Rect inside = screen;
  if (place.clipped) {
    const SDL_Rect clip = ClipPixels(place);
    if (!SDL_IntersectRect(&inside, &clip, &inside)) return SDL_Rect{0, 0, 0, 0};
  }
  if (!SDL_IntersectRect(&area, &inside, &area)) return SDL_Rect{0, 0, 0, 0};
  return area;
}

// Needs a finished plan, since any area added later can take pixels from this one. Translucent
// items drawn in between do not matter: the later opaque fill replaces them on the shared pixels
// as well.
void UiPainter::FillUncovered(size_t cover, Color color) {
  const std::vector<SDL_Rect>& parts = occlusion_.Uncovered(cover);
  if (parts.empty()) return;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, Byte(color.r), Byte(color.g), Byte(color.b), 255);
  SDL_RenderFillRects(renderer_, parts.data(), static_cast<int>(parts.size()));
}

// The pivot is in pixels from the top-left corner of the converted rectangle and matters only when
// rotation is not 0.
void UiPainter::Fill(const Rect& r, Color color, const UiPlace& place, float rotation,
                     SDL_FPoint* pivot) {
  if (color.a <= 0) return;
  SDL_FRect dst = ToPixels(r, place);
  if (rotation == 0) {
    // A plain fill; a stretched 1-pixel picture is lost by the software renderer when clipped.
    // An opaque one is written without blending (the same pixels, several times faster).
    const Uint8 alpha = Byte(color.a);
    SDL_SetRenderDrawBlendMode(renderer_, alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, Byte(color.r), Byte(color.g), Byte(color.b), alpha);
    SDL_RenderFillRectF(renderer_, &dst);
    return;
  }
  SDL_Texture* white = white_.get();
  if (!white) return;
  // Modulation stays on the shared white texture between calls, so both colour and alpha are set
  // before each use.
  SDL_SetTextureColorMod(white, Byte(color.r), Byte(color.g), Byte(color.b));
  SDL_SetTextureAlphaMod(white, Byte(color.a));
  Copy(white, nullptr, dst, rotation, pivot);
}

void UiPainter::Copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst,
                     float rotation, SDL_FPoint* pivot) {
  // Turning is costly in the software renderer; unturned pictures take the plain path.
  if (rotation == 0) {
    SDL_RenderCopyF(renderer_, texture, src, &dst);
  } else {
    // SDL turns clockwise for positive angles, so the negation makes a positive rotation turn
    // counter-clockwise. A null pivot would turn the picture about its centre.
    SDL_RenderCopyExF(renderer_, texture, src, &dst, -rotation, pivot, SDL_FLIP_NONE);
  }
}

void UiPainter::Draw(Runtime& runtime, int width, int height, double time) {
  time_ = time;
  Plan(runtime, width, height);
  // The renderer's clip and the record of it are cleared together, so SetClip does not compare
  // against a clip left from the last frame.
  clipSet_ = false;
  SDL_RenderSetClipRect(renderer_, nullptr);
  // Area 0 spans the whole target, so this blackens just the pixels that no opaque fill will
  // write.
  FillUncovered(BACKGROUND, {0, 0, 0, 1});
  const Color* edge = Theme::Active().Find("edge");
  for (Item& item : items_) {
    SetClip(item.place);
    // The colour of a covering item was already reddened and multiplied by the place's opacity in
    // OpaqueArea, so the item skips DrawImage altogether.
    if (item.cover != NO_COVER) {
      FillUncovered(item.cover, item.color);
      if (item.edged && edge) DrawEdge(item.place, *edge);
      continue;
    }
    // Cleared for each item, because DrawText returns early for empty or fully transparent text
    // and the previous item's record would otherwise be credited to this one.
    drawnText_ = DrawnText{};
    switch (item.graphic->kind()) {
      case GraphicKind::Image:
        DrawImage(static_cast<const Image&>(*item.graphic), item.place, item.rotation);
        break;
      case GraphicKind::RawImage:
        DrawRawImage(static_cast<const RawImage&>(*item.graphic), item.place);
        break;
      case GraphicKind::TextLabel:
        DrawLabel(static_cast<const TextLabel&>(*item.graphic), item.place);
        break;
      case GraphicKind::TextInput:
        DrawInput(static_cast<const TextInput&>(*item.graphic), item.place);
        break;
    }
    item.text = drawnText_;
    // Reached by control fills that did not qualify as covers, such as translucent ones; the frame
    // goes on after the fill so that it stays visible.
    if (item.edged && edge) DrawEdge(item.place, *edge);
  }
  DrawFocusRing();
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void UiPainter::DrawFocusRing() {
  // focusPlace_ is set by Plan when its walk meets the object with some opacity, so a focused
  // object that is inactive or faded out gets no ring.
  if (!focus_ || !focusPlace_) return;
  SetClip(*focusPlace_);
  const SDL_FRect f = ToPixels(focusPlace_->rect, *focusPlace_);
  constexpr float WIDTH = 4;
  // Outside the rectangle, kept inside the window.
  const float left = std::max(f.x - WIDTH, 0.0f), top = std::max(f.y - WIDTH, 0.0f);
  const float right = std::min(f.x + f.w + WIDTH, static_cast<float>(width_));
  const float bottom = std::min(f.y + f.h + WIDTH, static_cast<float>(height_));
  // With a rectangle at x 2, left is clamped from -2 to 0 and the bar covers pixels 0 to 3, two of
  // them on the rectangle itself. The bars overlap at the corners, which does not show because
  // they are written without blending.
  const SDL_FRect sides[4] = {{left, top, right - left, WIDTH},
                              {left, bottom - WIDTH, right - left, WIDTH},
                              {left, top, WIDTH, bottom - top},
                              {right - WIDTH, top, WIDTH, bottom - top}};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, Byte(focusColor_.r), Byte(focusColor_.g), Byte(focusColor_.b), 255);
  SDL_RenderFillRectsF(renderer_, sides, 4);
}

// Only components on the graphic's own object count, so a plain image on a child of a button is
// not taken for the control's background.
bool UiPainter::IsControlFill(const Graphic& graphic, float rotation) {
  if (graphic.kind() != GraphicKind::Image || rotation != 0) return false;
  if (!static_cast<const Image&>(graphic).sprite.empty()) return false;
  const SceneObject* object = graphic.object();
  return object->GetComponent<Button>() || object->GetComponent<TextInput>();
}

void UiPainter::DrawEdge(const UiPlace& place, Color color) {
  // Treated as text, so in a red-only theme a frame that is not already pure red becomes full red
  // rather than as dim as the surface it outlines.
  color = Reddened(color, Ink::Text, Theme::Active());
  color.a *= place.alpha;
  if (color.a <= 0) return;
  // The pixels the renderer filled for the rectangle (see OpaqueArea), so the frame meets them.
  const SDL_FRect f = ToPixels(place.rect, place);
  const SDL_Rect r{static_cast<int>(f.x), static_cast<int>(f.y), std::max(static_cast<int>(f.w), 1),
                   std::max(static_cast<int>(f.h), 1)};
  // 4 units wide, and never under 2 pixels (a 1-pixel line is hard to see on a small screen).
  const int width = std::min({std::max(static_cast<int>(std::lround(4 * place.scale)), 2),
                              r.w / 2, r.h / 2});
  // The width is capped at half of each side. At scale 1 it is 4 pixels; at scale 0.3 it rounds to
  // 1 and is raised to 2; on a rectangle 3 pixels high it is 1, and on one a single pixel high 0,
  // so no frame is drawn.
  if (width <= 0) return;
  // The upright sides stop short of the top and bottom ones, so no pixel is painted twice and a
  // translucent frame has no darker or brighter corners.
  const SDL_Rect sides[4] = {{r.x, r.y, r.w, width},
                             {r.x, r.y + r.h - width, r.w, width},
                             {r.x, r.y + width, width, r.h - 2 * width},
                             {r.x + r.w - width, r.y + width, width, r.h - 2 * width}};
  const Uint8 alpha = Byte(color.a);
  SDL_SetRenderDrawBlendMode(renderer_, alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, Byte(color.r), Byte(color.g), Byte(color.b), alpha);
  SDL_RenderFillRects(renderer_, sides, 4);
}

void UiPainter::Plan(Runtime& runtime, int width, int height) {
  items_.clear();
  placed_.clear();
  width_ = width;
  height_ = height;
  occlusion_.Clear();
  focusPlace_.reset();
  const SDL_Rect screenPixels{0, 0, width, height};
  // Must be the first area added, because Draw refers to it by the fixed index BACKGROUND, 0.
  occlusion_.Add(screenPixels);  // BACKGROUND
  const bool edges = Theme::Active().Find("edge") != nullptr;
  const float screenW = static_cast<float>(width), screenH = static_cast<float>(height);
  WalkUi(runtime, true, [&](SceneObject& object, const UiPlace& place) {
    if (place.alpha <= 0) return false;
    LayoutRect* rect = LayoutRect::Of(object);
    if (!rect) return true;
    const size_t element = placed_.size();
    // Recorded before the visibility test, so Describe also lists objects that draw nothing. If
    // the first object yields two items, the second none and the third one, their first items are
    // 0, 2 and 2; an object's items end where the next object's begin.
    placed_.push_back({&object, place, items_.size()});
    if (&object == focus_) focusPlace_ = place;
    // Skip what lies wholly outside the clip or the screen (its children may still show).
    Rect visible = place.rect;
    if (place.clipped) visible = visible.Intersect(place.clip);
    // The window in canvas units, to match the place's rectangle: 1920 pixels at scale 2 are 960
    // units.
    const Rect screen{0, 0, screenW / place.scale, screenH / place.scale};
    // A rectangle with neither width nor height always intersects to nothing, yet it is let
    // through: a label's text is not cut to its rectangle and can show around a point.
    if (visible.Intersect(screen).empty() && !(place.rect.w == 0 && place.rect.h == 0)) {
      return true;
    }
    for (size_t i = 0; i < object.componentCount(); ++i) {
      auto* g = dynamic_cast<Graphic*>(object.component(i));
      if (!g || !g->Shown()) continue;
      Item item{g, place, rect->rotation(), NO_COVER, {}, element, {}};
      item.edged = edges && IsControlFill(*g, item.rotation);
      // Also fills in item.color, which Draw uses only when the item has a cover.
      if (auto area = OpaqueArea(*g, place, item.rotation, screenPixels, item.color)) {
        // Areas are added in drawing order, which is what makes "later" in the occlusion plan mean
        // "painted on top".
        item.cover = occlusion_.Add(*area);
      }
      items_.push_back(item);
    }
    return true;
  });
}

// Reads the stored plan and does not walk the scene again. The object, graphic and layout pointers
// it copies out are those gathered during the last Draw.
void UiPainter::Describe(DrawnFrame& frame) const {
  frame.elements.clear();
  frame.pieces.clear();
  const PixelRect screen{0, 0, width_, height_};
  auto shownOf = [&](const UiPlace& place) {
    const SDL_FRect f = ToPixels(place.rect, place);
    // Rounds outwards as ClipPixels does, so a partly touched pixel counts as shown; cutting to
    // the clip happens at the call.
    PixelRect r{static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)), 0, 0};
    r.w = static_cast<int>(std::ceil(f.x + f.w)) - r.x;
    r.h = static_cast<int>(std::ceil(f.y + f.h)) - r.y;
    return r;
  };
  for (const Placed& p : placed_) {
    DrawnFrame::Element e;
    e.object = p.object;
    const SDL_FRect f = ToPixels(p.place.rect, p.place);
    e.rect = {f.x, f.y, f.w, f.h};
    e.clip = p.place.clipped ? ToPixelRect(ClipPixels(p.place)).Intersect(screen) : screen;
    e.shown = shownOf(p.place).Intersect(e.clip);
    e.scale = p.place.scale;
    e.alpha = p.place.alpha;
    e.firstPiece = p.firstItem;
    frame.elements.push_back(e);
  }
  for (const Item& item : items_) {
    DrawnFrame::Piece piece;
    piece.graphic = item.graphic;
    piece.element = item.element;
    // Elements were pushed one for each entry of placed_, in the same order, so the item's index
    // into placed_ also fits here.
    piece.area = frame.elements[item.element].shown;
    piece.alpha = item.graphic->DrawColor().a * item.place.alpha;
    piece.takesInput = item.graphic->takesInput;
    piece.plainFill = item.rotation == 0 && item.graphic->kind() == GraphicKind::Image &&
                      static_cast<const Image*>(item.graphic)->sprite.empty();
    if (item.cover != NO_COVER) {
      piece.opaque = true;
      piece.cover = ToPixelRect(occlusion_.area(item.cover));
    }
    // A layout is present only when DrawText got as far as copying a picture, so empty or failed
    // texts are not reported as text.
    if (item.text.layout) {
      piece.text = true;
      piece.picture = ToPixelRect(item.text.picture);
      piece.ink = ToPixelRect(item.text.ink);
      piece.textClip = ToPixelRect(item.text.clip).Intersect(screen);
      piece.layout = item.text.layout;
      piece.textureWidth = item.text.textureWidth;
      piece.textureHeight = item.text.textureHeight;
      piece.rasterSize = item.text.rasterSize;
      piece.textColor = item.text.color;
    }
    frame.pieces.push_back(piece);
  }
}

void UiPainter::DrawImage(const Image& image, const UiPlace& place, float rotation) {
  Color c = image.DrawColor();
  c.a *= place.alpha;
  if (c.a <= 0) return;
  c = Reddened(c, image.sprite.empty() ? Ink::Fill : Ink::Picture, Theme::Active());
  LayoutRect* rect = LayoutRect::Of(*image.object());
  SDL_FRect dst = ToPixels(place.rect, place);
  // The object's pivot is a fraction measured from the bottom left, SDL's is in pixels from the
  // top left. A pivot of (0.5, 0) on 100 by 40 pixels becomes (50, 40), the middle of the bottom
  // edge.
  SDL_FPoint pivot{rect->pivot.x * dst.w, (1 - rect->pivot.y) * dst.h};
  if (image.sprite.empty()) {
    Fill(place.rect, c, place, rotation, &pivot);
    return;
  }
  SDL_Texture* texture = Picture(image.sprite.name());
  if (!texture) return;
  if (image.preserveAspect) {
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    if (tw > 0 && th > 0) {
      // The smaller ratio makes the whole picture fit: 50 by 50 in a box of 200 by 100 gives
      // min(4, 2) = 2, so it is drawn 100 by 100 and centred with 50 pixels free on either side.
      const float s = std::min(dst.w / static_cast<float>(tw), dst.h / static_cast<float>(th));
      const float w = static_cast<float>(tw) * s, h = static_cast<float>(th) * s;
      dst = {dst.x + (dst.w - w) * 0.5f, dst.y + (dst.h - h) * 0.5f, w, h};
      // Worked out again because SDL measures the pivot from the corner of the shrunken target,
      // not of the full rectangle.
      pivot = {rect->pivot.x * w, (1 - rect->pivot.y) * h};
    }
  }
  // Images that name the same picture share one texture, so the tint and opacity left by the
  // previous one must be overwritten each time.
  SDL_SetTextureColorMod(texture, Byte(c.r), Byte(c.g), Byte(c.b));
  SDL_SetTextureAlphaMod(texture, Byte(c.a));
  Copy(texture, nullptr, dst, rotation, &pivot);
}

void UiPainter::DrawRawImage(const RawImage& image, const UiPlace& place) {
  const auto& buffer = image.pixels();
  if (!buffer || buffer->width() <= 0 || buffer->height() <= 0) return;
  // The cast gives null both when there is no cache and when it is of another type; in either case
  // a fresh one is handed to the image, which then owns it.
  auto* cache = dynamic_cast<RawPicture*>(image.renderCache());
  if (!cache) {
    auto fresh = std::make_unique<RawPicture>();
    cache = fresh.get();
    image.SetRenderCache(std::move(fresh));
  }
  // A texture's size is fixed when it is created, so a buffer of other dimensions needs a new one,
  // while changed pixels alone are uploaded into the existing one.
  if (!cache->texture.get() || cache->width != buffer->width() || cache->height != buffer->height()) {
    cache->texture = TextureHandle(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888,
                                                     SDL_TEXTUREACCESS_STREAMING, buffer->width(),
                                                     buffer->height()),
                                   alive_);
    cache->width = buffer->width();
    cache->height = buffer->height();
    cache->version = 0;
    if (SDL_Texture* t = cache->texture.get()) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  }
  SDL_Texture* texture = cache->texture.get();
  if (!texture) return;
  if (cache->buffer != buffer.get() || cache->version != buffer->version()) {
    // Expects rows packed without gaps, 4 bytes to a pixel.
    SDL_UpdateTexture(texture, nullptr, buffer->pixels(), buffer->width() * 4);
    cache->buffer = buffer.get();
    cache->version = buffer->version();
  }
  Color c = Reddened(image.DrawColor(), Ink::Picture, Theme::Active());
  c.a *= place.alpha;
  SDL_SetTextureColorMod(texture, Byte(c.r), Byte(c.g), Byte(c.b));
  SDL_SetTextureAlphaMod(texture, Byte(c.a));
  const Rect& uv = image.uvRect;
  // uvRect is in fractions with its origin at the bottom left, while texture rows count from the
  // top. For a buffer of 64 by 32, the rectangle (0, 0.5, 1, 0.5) selects x 0, y 0, 64 by 16: the
  // upper half.
  SDL_Rect src{static_cast<int>(uv.x * static_cast<float>(buffer->width())),
               static_cast<int>((1 - uv.top()) * static_cast<float>(buffer->height())),
               static_cast<int>(uv.w * static_cast<float>(buffer->width())),
               static_cast<int>(uv.h * static_cast<float>(buffer->height()))};
  SDL_FRect dst = ToPixels(place.rect, place);
  SDL_RenderCopyF(renderer_, texture, &src, &dst);
}

void UiPainter::DrawText(const Graphic& owner, const TextLayout& layout, uint64_t version,
                         float left, float top, float align, float alignRightToLeft, Color color,
                         const UiPlace& place, float minWidth) {
  if (layout.lines().empty() || color.a <= 0) return;
  color = Reddened(color, Ink::Text, Theme::Active());
  auto* cache = dynamic_cast<TextPicture*>(owner.renderCache());
  if (!cache) {
    auto fresh = std::make_unique<TextPicture>();
    cache = fresh.get();
    owner.SetRenderCache(std::move(fresh));
  }
  const float scale = place.scale;
  const float pixelSize = layout.style().fontSize * scale;
  // The colour is baked into the picture: the software renderer's fast path for blending
  // pictures is the one without colour modulation.
  const SDL_Color ink{Byte(color.r), Byte(color.g), Byte(color.b), 255};
  // Opacity is left out of the key: red 255, green 128, blue 0 packs to 0xFF8000 at any alpha, so
  // a fading text keeps its picture.
  const uint32_t rgb = (uint32_t{ink.r} << 16) | (uint32_t{ink.g} << 8) | ink.b;
  // The picture: as wide as the longest line (or `minWidth`) and a margin, so that ink
  // reaching past a glyph's advance (the last letter's overhang) is not cut.
  const int texW = static_cast<int>(std::ceil(std::max(layout.width(), minWidth) * scale)) + TEXT_MARGIN;
  // The width is part of the key because minWidth can change it while the layout version stays the
  // same, as when a mirrored label follows a resized rectangle.
  if (!cache->texture.get() || cache->version != version || cache->pixelSize != pixelSize ||
      cache->hFrac != align || cache->hFracRightToLeft != alignRightToLeft || cache->rgb != rgb ||
      cache->width != texW) {
    // Dropped before the new one is made. If the canvas or texture then fails, the cache holds no
    // texture, so nothing is drawn and the next call tries again.
    cache->texture.Reset();
    cache->version = version;
    cache->pixelSize = pixelSize;
    cache->hFrac = align;
    cache->hFracRightToLeft = alignRightToLeft;
    cache->rgb = rgb;
    ++rasterizations_;
    const int texH = static_cast<int>(std::ceil(layout.height() * scale)) + 1;
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, std::max(texW, 1), std::max(texH, 1),
                                                         32, SDL_PIXELFORMAT_ARGB8888);
    if (canvas) {
      SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, ink.r, ink.g, ink.b, 0));
      GlyphCanvas pixels{static_cast<uint32_t*>(canvas->pixels), canvas->w, canvas->h, canvas->pitch / 4};
      const float usable = static_cast<float>(texW - TEXT_MARGIN);
      for (const TextLine& line : layout.lines()) {
        // The line's share of the spare width goes on its left: with 200 usable pixels, a line of
        // 120 and an alignment of 0.5, it starts at pixel 40.
        const float a = line.rightToLeft ? alignRightToLeft : align;
        // Lines are aligned within the picture; the margin stays on the right.
        const float shift = (usable - line.width * scale) * a;
        // Rounded once for the whole line, so its glyphs stand on a common pixel row: a top of 20
        // and an ascent of 10.4 at scale 1.5 give 45.6, row 46.
        const int baseline = static_cast<int>(std::lround((line.top + layout.ascent()) * scale));
        for (size_t g = line.firstGlyph; g < line.firstGlyph + line.glyphCount; ++g) {
          const TextGlyph& glyph = layout.glyphs()[g];
          const float x = shift + glyph.x * scale;
          if (glyph.face == TextLayout::NO_GLYPH_FACE) {
            // A character with no face to draw it gets a box over the middle 80 percent of its
            // advance: an advance of 10 at scale 2 starts 2 pixels in and is 16 wide.
            GlyphPainter::DrawBox(pixels, x + glyph.advance * scale * 0.1f, baseline,
                                  glyph.advance * scale * 0.8f, pixelSize * 0.7f, rgb);
          } else {
            GlyphPainter::Draw(pixels, glyph.face, glyph.glyph, pixelSize, x,
                               baseline - static_cast<int>(std::lround(glyph.y * scale)), rgb);
          }
        }
      }
      SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, canvas);
      if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      cache->texture = TextureHandle(texture, alive_);
      cache->width = canvas->w;
      cache->height = canvas->h;
      // Measured on the canvas while its pixels can still be read, and kept so that frames reusing
      // the picture need no new scan.
      cache->ink = InkOf(*canvas);
      SDL_FreeSurface(canvas);
    }
  }
  SDL_Texture* texture = cache->texture.get();
  if (!texture) return;
  SDL_SetTextureAlphaMod(texture, Byte(color.a));
  // The picture goes at its corner cut to whole pixels, texel on pixel: as the software
  // renderer places it, and unblurred and in the same place by an accelerated one.
  SDL_FRect dst{std::trunc(left * scale), std::trunc((place.canvasHeight - top) * scale),
                static_cast<float>(cache->width), static_cast<float>(cache->height)};
  SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
  const int x = static_cast<int>(dst.x), y = static_cast<int>(dst.y);
  drawnText_.picture = {x, y, cache->width, cache->height};
  // The cached ink is relative to the picture, so the picture's corner is added to bring it into
  // window pixels.
  drawnText_.ink = cache->ink.w > 0 ? SDL_Rect{x + cache->ink.x, y + cache->ink.y, cache->ink.w, cache->ink.h}
                                    : SDL_Rect{x, y, 0, 0};
  drawnText_.clip = place.clipped ? ClipPixels(place) : SDL_Rect{0, 0, width_, height_};
  // Only the address is kept, so the layout has to stay alive as long as the drawn record is used.
  drawnText_.layout = &layout;
  drawnText_.color = color;
  SDL_QueryTexture(texture, nullptr, nullptr, &drawnText_.textureWidth, &drawnText_.textureHeight);
  drawnText_.rasterSize = cache->pixelSize;
}

void UiPainter::DrawLabel(const TextLabel& label, const UiPlace& place) {
  const Rect& r = place.rect;
  const TextLayout& layout = label.LayoutFor(r.w);
  const float h = HorizontalFraction(label.alignment), v = VerticalFraction(label.alignment);
  // Right-to-left paragraphs of a label that follows the text's direction are aligned the
  // mirrored way, and then every line is aligned within the whole width of the rectangle.
  bool mirrored = false;
  if (label.followTextDirection) {
    for (const TextLine& line : layout.lines()) mirrored = mirrored || line.rightToLeft;
  }
  // Left alignment (0) turns into right (1) and the reverse, while centred text (0.5) stays where
  // it is.
  const float hRightToLeft = mirrored ? 1 - h : h;
  // The picture is as wide as the longest line; place it by the alignment.
  const float pictureWidth = mirrored ? std::max(layout.width(), r.w) : layout.width();
  // In a rectangle 200 wide, a centred text whose longest line is 120 starts 40 units in. When
  // mirrored, the picture is at least as wide as the rectangle, so a left-aligned label keeps its
  // left-to-right lines at the left edge and puts right-to-left ones at the right edge.
  const float left = r.x + (r.w - pictureWidth) * h;
  // Lowers the text by its share of the spare height: 100 high with a layout of 40 and a fraction
  // of 0.5 starts 30 below the top. For text taller than the rectangle the spare is negative, so
  // that share sticks out above it.
  const float top = r.top() - (r.h - layout.height()) * v;
  Color c = label.DrawColor();
  c.a *= place.alpha;
  DrawText(label, layout, label.layoutVersion(), left, top, h, hRightToLeft, c, place,
           mirrored ? pictureWidth : 0);
}

void UiPainter::DrawInput(const TextInput& input, const UiPlace& place) {
  const Rect& r = place.rect;
  const Rect inner{r.x + input.padding, r.y + input.padding, std::max(0.0f, r.w - 2 * input.padding),
                   std::max(0.0f, r.h - 2 * input.padding)};
  const TextLayout& layout = input.Layout(inner.w);
  const float lineHeight = layout.lineHeight();
  const float textHeight = input.multiLine ? 0 : lineHeight;
  // A single line is centred: in an inner box from y 10 to 40 with a line height of 20, the top is
  // 35 and the bottom 15, leaving 5 units on each side.
  const float top = input.multiLine ? inner.top() : inner.y + (inner.h + textHeight) * 0.5f;
  float shift = 0;
  const bool showText = !input.showingPlaceholder();
  if (!input.multiLine && input.focused() && showText) {
    // Scrolls just far enough to keep the caret in view: at 250 in a box 200 wide the shift is 52,
    // which puts the caret at 198. It is worked out anew each frame and stays 0 until the caret
    // nears the right edge.
    shift = std::max(0.0f, layout.XOf(input.ShownOffset(input.caret())) - inner.w + 2);
  }
  UiPlace clipped = place;
  clipped.clip = place.clipped ? place.clip.Intersect(r) : r;
  clipped.clipped = true;
  // Fill and DrawText do not set the clip themselves, so the scrolled text and the selection would
  // run past the field without this.
  SetClip(clipped);
  if (input.focused() && showText && input.selectionBegin() != input.selectionEnd()) {
    Color sel = Reddened(input.selectionColor, Ink::Fill, Theme::Active());
    sel.a *= place.alpha;
    const size_t b = input.ShownOffset(input.selectionBegin());
    const size_t e = input.ShownOffset(input.selectionEnd());
    for (size_t l = 0; l < layout.lines().size(); ++l) {
      const float lineTop = layout.lines()[l].top;
      layout.ForEachSpan(l, b, e, [&](float x0, float x1) {
        // The rectangle needs its lower edge, while lineTop counts downwards from the text's top:
        // top 35, lineTop 0 and a line height of 20 give y 15. The selection is filled before the
        // text so that the letters stay on top.
        Fill({inner.x - shift + x0, top - lineTop - lineHeight, x1 - x0, lineHeight}, sel, clipped);
      });
    }
  }
  Color c = showText ? input.DrawColor() : input.placeholderColor;
  c.a *= place.alpha;
  // The shift only moves the finished picture and is not part of its key, so scrolling causes no
  // new rasterization.
  DrawText(input, layout, input.layoutVersion(), inner.x - shift, top, 0, 0, c, clipped, 0);
  // Shown in the first half of each second: at 12.3 it is visible, at 12.7 it is not.
  if (input.focused() && std::fmod(time_, 1.0) < 0.5) {
    // These zeros stand when the field is empty or shows its placeholder, which puts the caret at
    // the start of the first line.
    float x = 0, lineTop = 0;
    if (showText && !layout.lines().empty()) {
      const size_t caret = input.ShownOffset(input.caret());
      x = layout.XOf(caret);
      lineTop = layout.lines()[layout.LineOf(caret)].top;
    }
    Color caret = Reddened(input.caretColor, Ink::Text, Theme::Active());
    caret.a *= place.alpha;
    Fill({inner.x - shift + x, top - lineTop - lineHeight, 3, lineHeight}, caret, clipped);
  }
  SetClip(place);
}

}  // namespace gh
