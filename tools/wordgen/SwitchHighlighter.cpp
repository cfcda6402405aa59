/*
 * Runs one endless routine that moves a grey level down and up between two bounds and writes it to
 * the image each frame.
 */
#include "tools/wordgen/SwitchHighlighter.h"

#include "platform/core/SceneObject.h"

namespace gh {

namespace {
constexpr const char* PULSE_ROUTINE = "Flash";
}  // namespace

void SwitchHighlighter::Describe(SchemaBuilder<SwitchHighlighter>& s) {
  s.Field("switchImage", &SwitchHighlighter::switchImage).RoutineByName(PULSE_ROUTINE, &SwitchHighlighter::Flash);
}

void SwitchHighlighter::OnBeforeFirstFrame() {
  switchImage = object()->GetComponent<Image>();
  StartRoutine(PULSE_ROUTINE);
}

Routine SwitchHighlighter::Flash() {
  float level = BRIGHTEST;
  // Only this first write forces the alpha to 1; ShowLevel() later keeps whatever alpha the image
  // has.
  if (switchImage) switchImage->color = {level, level, level, 1.0f};
  co_await NextFrame{};
  bool goingDown = true;
  while (true) {
    if (goingDown) {
      level -= STEP;
      // Clamping at the turn stops float rounding from building up: a step from 0.5004 to 0.4994
      // is set back to 0.5 before the level climbs again.
      if (level < DIMMEST) {
        level = DIMMEST;
        goingDown = false;
      }
    } else {
      level += STEP;
      if (level > BRIGHTEST) {
        level = BRIGHTEST;
        goingDown = true;
      }
    }
    ShowLevel(level);
    co_await NextFrame{};
  }
}

void SwitchHighlighter::ShowLevel(float level) {
  if (!switchImage) return;
  switchImage->color = {level, level, level, switchImage->color.a};
}

}  // namespace gh
