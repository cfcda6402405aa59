/*
 * Grows a content rectangle on request and undoes the growth on disable, so the next activation
 * starts from the same height.
 */
#include "stories/ScrollViewDynamic.h"

namespace gh {

// Additive: calls with 100 and 50 leave the content 150 taller.
void ScrollViewDynamic::SVUpdate(float size) {
  if (svContent) svContent->size.y += size;
}

void ScrollViewDynamic::OnEnabled() {
  if (svContent) originalHeight = svContent->size.y;
}

void ScrollViewDynamic::OnDisabled() {
  if (svContent) svContent->size.y = originalHeight;
}

void ScrollViewDynamic::Describe(SchemaBuilder<ScrollViewDynamic>& s) {
  s.Field("svContent", &ScrollViewDynamic::svContent)
      .Field("originalHeight", &ScrollViewDynamic::originalHeight)
      .Operation("SVUpdate", &ScrollViewDynamic::SVUpdate);
}

}  // namespace gh
