// OcclusionPlan: the opaque rectangles of one frame, in pixels and in drawing order, and for
// each of them the parts that no later one covers: what is painted over within the frame need
// not be painted at all.
//
// Clear() starts a frame; Add() appends the next rectangle in drawing order. Uncovered(i) gives
// the parts of rectangle i outside every rectangle added after it, as disjoint rectangles whose
// union is exactly that area; when that would take more than MAX_PARTS pieces it gives the whole
// rectangle instead (always right, only slower). Storage is kept between frames, so a frame no
// larger than an earlier one allocates nothing.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

namespace gh {

class OcclusionPlan {
 public:
  static constexpr size_t MAX_PARTS = 64;

  OcclusionPlan();

  void Clear() { areas_.clear(); }
  // Appends a rectangle and returns its index.
  size_t Add(const SDL_Rect& area);
  size_t size() const { return areas_.size(); }
  const SDL_Rect& area(size_t index) const { return areas_[index]; }

  // The uncovered parts of rectangle `index` (none when it is empty or wholly covered); valid
  // until the next call.
  const std::vector<SDL_Rect>& Uncovered(size_t index);

 private:
  std::vector<SDL_Rect> areas_;
  std::vector<SDL_Rect> parts_;
  std::vector<SDL_Rect> next_;
};

}  // namespace gh
