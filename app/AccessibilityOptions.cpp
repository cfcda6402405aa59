/*
 * Turns button taps into changes of the shared DisplayPreferences and writes the outcome into the
 * labels. The operations take the current choice from the preferences or the active theme, not
 * from a member, so a change made elsewhere is built upon. Each ends in ShowChoices(), which reads
 * the state afresh, so the labels show what took effect rather than what was asked for.
 */
#include "app/AccessibilityOptions.h"

#include <algorithm>

#include "platform/ui/DisplayPreferences.h"
#include "platform/ui/Theme.h"

namespace gh {
namespace {

// What the night switch goes back to.
std::string& ThemeBeforeNight() {
  // Static, so the remembered theme outlives the options screen; until the switch first turns
  // night on it is the default theme.
  static std::string name = Theme::DEFAULT_NAME;
  return name;
}

}  // namespace

void AccessibilityOptions::Describe(SchemaBuilder<AccessibilityOptions>& s) {
  s.Field("textSizeLabel", &AccessibilityOptions::textSizeLabel)
      .Field("motionLabel", &AccessibilityOptions::motionLabel)
      .Field("themeLabel", &AccessibilityOptions::themeLabel)
      .Operation("CycleTextSize", &AccessibilityOptions::CycleTextSize)
      .Operation("ToggleReducedMotion", &AccessibilityOptions::ToggleReducedMotion)
      .Operation("CycleTheme", &AccessibilityOptions::CycleTheme)
      .Operation("ToggleNightMode", &AccessibilityOptions::ToggleNightMode);
}

void AccessibilityOptions::CycleTextSize() {
  DisplayPreferences& p = DisplayPreferences::Main();
  const auto& sizes = DisplayPreferences::TEXT_SIZES;
  auto at = std::find(sizes.begin(), sizes.end(), p.textSizePercent());
  // With 100, 125, 150 and 200, a current 125 gives 150, and 200 or a size not in the list gives
  // 100. The test for end() comes first because at + 1 is not valid there.
  p.SetTextSizePercent(at == sizes.end() || at + 1 == sizes.end() ? sizes.front() : *(at + 1));
  ShowChoices();
}

void AccessibilityOptions::ToggleReducedMotion() {
  DisplayPreferences& p = DisplayPreferences::Main();
  p.SetReducedMotion(!p.reducedMotion());
  ShowChoices();
}

void AccessibilityOptions::UseTheme(const std::string& name) {
  // A theme that cannot be loaded is logged by the preferences and leaves the screen as it was.
  (void)DisplayPreferences::Main().SetTheme(name);
  ShowChoices();
}

void AccessibilityOptions::CycleTheme() {
  const auto& names = Theme::Names();
  auto at = std::find(names.begin(), names.end(), Theme::Active().name());
  UseTheme(at == names.end() || at + 1 == names.end() ? names.front() : *(at + 1));
}

void AccessibilityOptions::ToggleNightMode() {
  const std::string current = Theme::Active().name();
  if (current == "night") {
    UseTheme(ThemeBeforeNight());
  } else {
    // The name is kept before the switch, since afterwards the active theme is night itself.
    ThemeBeforeNight() = current;
    UseTheme("night");
  }
}

void AccessibilityOptions::ShowChoices() {
  const DisplayPreferences& p = DisplayPreferences::Main();
  if (TextLabel* l = textSizeLabel.get()) l->SetText("Text size " + std::to_string(p.textSizePercent()) + "%");
  if (TextLabel* l = motionLabel.get()) l->SetText(p.reducedMotion() ? "Reduced motion on" : "Reduced motion off");
  if (TextLabel* l = themeLabel.get()) l->SetText("Theme: " + Theme::Active().name());
}

}  // namespace gh
