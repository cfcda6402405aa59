/*
 * Fades an element down and up for as long as it exists, by a routine that starts its own
 * successor after each pulse. The reduced motion setting is read at the start of a pulse, so a
 * change takes effect once the current one is over.
 */
#include "app/LoadingBlinkConveyance.h"

#include "platform/core/Log.h"
#include "platform/core/Schema.h"
#include "platform/ui/DisplayPreferences.h"

namespace gh {

void LoadingBlinkConveyance::OnCreated() {
  canvasGroup = object()->GetComponent<OpacityGroup>();
  if (!canvasGroup) {
    Log::Error("LoadingBlinkConveyance on " + object()->Path() + " has no OpacityGroup");
    return;
  }
  StartRoutine(IBlink());
}

void LoadingBlinkConveyance::OnDestroyed() { StopAllRoutines(); }

Routine LoadingBlinkConveyance::IBlink() {
  // Reduced motion: the element stays fully shown, checked again now and then.
  if (DisplayPreferences::Main().reducedMotion()) {
    if (canvasGroup) canvasGroup->alpha = 1.0f;
    co_await WaitSeconds{0.5f};
    // Starting afresh reads the setting again, so pulsing begins within about half a second of
    // reduced motion being turned off.
    if (canvasGroup) StartRoutine(IBlink());
    co_return;
  }
  while (canvasGroup && canvasGroup->alpha > 0.25f) {
    canvasGroup->alpha -= DeltaTime();
    co_await NextFrame{};
  }
  co_await WaitSeconds{blinkSpeed};
  // The group is tested after each wait, since it may have been destroyed meanwhile.
  while (canvasGroup && canvasGroup->alpha < 1.0f) {
    canvasGroup->alpha += DeltaTime();
    co_await NextFrame{};
  }
  if (canvasGroup) StartRoutine(IBlink());
}

void LoadingBlinkConveyance::Describe(SchemaBuilder<LoadingBlinkConveyance>& s) {
  s.Field("blinkSpeed", &LoadingBlinkConveyance::blinkSpeed)
      .Field("canvasGroup", &LoadingBlinkConveyance::canvasGroup)
      .RoutineByName("IBlink", &LoadingBlinkConveyance::IBlink);
}

}  // namespace gh
