/*
 * Swaps the bottom bar's own objects for a separately loaded scene and back, with UIManager doing
 * the loading.
 */
#include "app/BottomBarButton.h"

#include "app/UIManager.h"
#include "platform/core/Log.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

// Callers stop on null before touching their objects, so the bar is not hidden when no screen can
// be opened.
UIManager* Navigation(const SceneObject& button) {
  UIManager* ui = UIManager::instance();
  if (!ui) Log::Error("BottomBarButton on " + button.Path() + ": there is no UIManager");
  return ui;
}

}  // namespace

void BottomBarButton::OpenScreenByLoading() {
  UIManager* ui = Navigation(*object());
  if (!ui) return;
  ui->LoadSceneAdditive(scene);
  for (const Ref<SceneObject>& o : objectsToHide) {
    if (o) o->SetActive(false);
  }
}

void BottomBarButton::CloseLoadedScreen() {
  UIManager* ui = Navigation(*object());
  if (!ui) return;
  ui->UnloadScene(scene);
  for (const Ref<SceneObject>& o : objectsToHide) {
    // Shows each listed object that still exists, even one that was already hidden before the
    // screen was opened.
    if (o) o->SetActive(true);
  }
}

void BottomBarButton::Describe(SchemaBuilder<BottomBarButton>& s) {
  s.Field("objectsToHide", &BottomBarButton::objectsToHide)
      .Field("scene", &BottomBarButton::scene)
      .Operation("OpenScreenByLoading", &BottomBarButton::OpenScreenByLoading)
      .Operation("CloseLoadedScreen", &BottomBarButton::CloseLoadedScreen);
}

}  // namespace gh
