/*
 * Keeps one message popup alive at a time and drives its opacity from a timer. Creation replaces
 * the previous popup, FadeInModal copies the text to the label and starts the routine, and the
 * routine ends by destroying the popup's object. Text set after FadeInModal does not reach the
 * label.
 */
#include "notify/ModalPopup.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Schema.h"
#include "platform/ui/DisplayPreferences.h"

namespace gh {
namespace {

Ref<ModalPopup>& Shared() {
  static Ref<ModalPopup> shared;
  return shared;
}

}  // namespace

ModalPopup* ModalPopup::main() { return Shared().get(); }

void ModalPopup::OnCreated() {
  ModalPopup* previous = Shared().get();
  // The old popup may already be on its way out, so both it and its object are checked before
  // being destroyed.
  if (previous && previous != this && !previous->destroyed() && !previous->object()->destroyed()) {
    previous->StopAllRoutines();
    previous->object()->Destroy();
  }
  Shared() = this;
}

void ModalPopup::SetText(std::string _text) { modalText = std::move(_text); }

void ModalPopup::FadeInModal() {
  if (modalTextMesh) modalTextMesh->SetText(modalText);
  StartRoutine(IFadeInModal(fadeDuration));
}

void ModalPopup::SetOpacity(float value) {
  if (canvasGroup) canvasGroup->alpha = std::clamp(value, 0.0f, 1.0f);
}

// Without a group this reads 0, but the fade loops run on t, so the popup still ends.
float ModalPopup::Opacity() const { return canvasGroup ? canvasGroup->alpha : 0.0f; }

Routine ModalPopup::IFadeInModal(float _fadeIn) {
  float t = 0.0f;
  SetOpacity(0.0f);
  // Reduced motion: shown and hidden at once, without fading.
  if (DisplayPreferences::Main().reducedMotion()) {
    t = _fadeIn;
    SetOpacity(1.0f);
    co_await WaitSeconds{modalLifetime};
    SetOpacity(0.0f);
    t = 0.0f;
  }
  // t may pass 1 while opacity is clamped: with fadeDuration 2 the popup is opaque from t = 1, and
  // on the way down stays opaque until t drops below 1. With fadeDuration 0.5 it peaks near half
  // opacity.
  while (t < _fadeIn) {
    t += DeltaTime() * fadeSpeed;
    if (Opacity() < 1.0f) SetOpacity(t);
    co_await NextFrame{};
  }
  co_await WaitSeconds{modalLifetime};
  while (t > 0.0f) {
    t -= DeltaTime() * fadeSpeed;
    if (Opacity() > 0.0f) SetOpacity(t);
    co_await NextFrame{};
  }
  Log::Info("Fading Completed");
  object()->Destroy();
}

void ModalPopup::Describe(SchemaBuilder<ModalPopup>& s) {
  s.Field("fadeDuration", &ModalPopup::fadeDuration)
      .Field("fadeSpeed", &ModalPopup::fadeSpeed)
      .Field("modalLifetime", &ModalPopup::modalLifetime)
      .Field("canvasGroup", &ModalPopup::canvasGroup)
      .Field("modalTextMesh", &ModalPopup::modalTextMesh)
      .Field("modalText", &ModalPopup::modalText)
      .Operation("SetText", &ModalPopup::SetText)
      .Operation("FadeInModal", &ModalPopup::FadeInModal);
}

}  // namespace gh
