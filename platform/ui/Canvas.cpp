/*
 * Works out scale and canvas size from one screen size shared by all canvases, so SetScreenPixels
 * affects every later result.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/ui/UiCodecs.h"

namespace gh {
namespace {

Vec2 screen = Canvas::DEFAULT_REFERENCE;

Vec2 Oriented(Vec2 reference) {
  const bool landscape = screen.x > screen.y;
  const float lo = std::min(reference.x, reference.y), hi = std::max(reference.x, reference.y);
  // A 1080 x 1920 reference on a 1920 x 1080 screen is turned to 1920 x 1080.
  return landscape ? Vec2{hi, lo} : Vec2{lo, hi};
}

}  // namespace

void Canvas::Describe(SchemaBuilder<Canvas>& s) {
  s.Field("referenceResolution", &Canvas::referenceResolution).Field("rightToLeft", &Canvas::rightToLeft);
}

bool Canvas::RightToLeftAt(const SceneObject& object) {
  const SceneObject* root = &object;
  while (root->parent()) root = root->parent();
  const Canvas* canvas = root->GetComponent<Canvas>();
  return canvas && canvas->rightToLeft;
}

float Canvas::ScaleFor(Vec2 reference) {
  Vec2 r = Oriented(reference);
  if (r.x <= 0 || r.y <= 0) return 1.0f;
  // The smaller ratio lets the whole reference fit: 1080 x 2400 pixels against 1080 x 1920 gives
  // min(1, 1.25) = 1, and SizeFor returns 1080 x 2400.
  return std::min(screen.x / r.x, screen.y / r.y);
}

Vec2 Canvas::SizeFor(Vec2 reference) {
  float s = ScaleFor(reference);
  return {screen.x / s, screen.y / s};
}

void Canvas::SetScreenPixels(int width, int height) {
  // At least one pixel each way keeps the scale above zero, which SizeFor divides by.
  screen = {static_cast<float>(std::max(width, 1)), static_cast<float>(std::max(height, 1))};
}

Vec2 Canvas::screenPixels() { return screen; }

}  // namespace gh
