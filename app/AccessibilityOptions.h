// AccessibilityOptions: the Options screen's controls for how the app is shown (button targets):
// the text size (100% -> 125% -> 150% -> 200% -> 100%), reduced motion on and off, the theme
// (dark -> night -> high-contrast -> dark) and a quick night-mode switch (night, or back to the
// theme chosen before it). Each change is applied at once and stored (DisplayPreferences); the
// labels, when wired, show the current choices: "Text size 150%", "Reduced motion on",
// "Theme: night". Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class AccessibilityOptions : public Behaviour {
 public:
  Ref<TextLabel> textSizeLabel;
  Ref<TextLabel> motionLabel;
  Ref<TextLabel> themeLabel;

  static void Describe(SchemaBuilder<AccessibilityOptions>& s);

  void CycleTextSize();
  void ToggleReducedMotion();
  void CycleTheme();
  void ToggleNightMode();

 protected:
  void OnEnabled() override { ShowChoices(); }

 private:
  void ShowChoices();
  void UseTheme(const std::string& name);
};

}  // namespace gh
