/*
 * Polls the screens and derives the marker's state from them, so no screen has to report its
 * opening; an empty list or unset references count as closed.
 */
#include "app/TabMarker.h"

#include "platform/core/Schema.h"

namespace gh {

void TabMarker::OnEachFrame() {
  SceneObject* shown = marker.get();
  if (!shown) return;
  bool open = false;
  for (const Ref<SceneObject>& screen : screens) {
    if (screen && screen->activeInHierarchy()) open = true;
  }
  if (shown->activeSelf() != open) shown->SetActive(open);
}

void TabMarker::Describe(SchemaBuilder<TabMarker>& s) {
  s.Field("screens", &TabMarker::screens).Field("marker", &TabMarker::marker);
}

}  // namespace gh
