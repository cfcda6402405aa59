/*
 * Hides the scene's start behind a cover made from a template, then switches on the waiting
 * objects and fades the cover away. The objects are enabled before the fade, so they are already
 * there as it clears.
 */
#include "app/LoadingScreen.h"

#include "platform/core/Log.h"
#include "platform/core/Schema.h"
#include "platform/ui/DisplayPreferences.h"

namespace gh {

void LoadingScreen::OnCreated() { CreateLoadingScreen(); }

void LoadingScreen::CreateLoadingScreen() {
  SceneObject* copy = nullptr;
  if (loadingScreenTemplate) {
    copy = loadingScreenTemplate.Instantiate(nullptr);
  } else {
    Log::Error("LoadingScreen on " + object()->Path() + " has no loadingScreenTemplate");
  }
  if (copy) {
    canvasGroup = copy->GetComponent<OpacityGroup>();
    if (!canvasGroup) {
      Log::Error("LoadingScreen: the cover " + copy->Path() + " has no OpacityGroup to fade");
    }
  }
  // Started even without a cover, because the routine also enables the waiting objects.
  StartRoutine(IWaitForInitialize(copy));
}

// The cover is held as a Ref, as it may be destroyed during the waits.
Routine LoadingScreen::IWaitForInitialize(Ref<SceneObject> _go) {
  co_await WaitSeconds{loadingScreenLifetime};
  for (const Ref<SceneObject>& o : stuffToEnable) {
    if (o) o->SetActive(true);
  }
  // Reduced motion: the cover goes at once.
  if (canvasGroup && DisplayPreferences::Main().reducedMotion()) canvasGroup->alpha = 0.0f;
  while (canvasGroup && canvasGroup->alpha > 0.0f) {
    // At twice the frame time, a cover at full opacity is gone in about 0.5 s.
    canvasGroup->alpha -= 2.0f * DeltaTime();
    co_await NextFrame{};
  }
  // A cover without an OpacityGroup skips the fade and is removed here directly.
  if (_go) _go->Destroy();
}

void LoadingScreen::Describe(SchemaBuilder<LoadingScreen>& s) {
  s.Field("loadingScreenTemplate", &LoadingScreen::loadingScreenTemplate)
      .Field("loadingScreenLifetime", &LoadingScreen::loadingScreenLifetime)
      .Field("stuffToEnable", &LoadingScreen::stuffToEnable)
      .Field("canvasGroup", &LoadingScreen::canvasGroup)
      .Operation("CreateLoadingScreen", &LoadingScreen::CreateLoadingScreen);
}

}  // namespace gh
