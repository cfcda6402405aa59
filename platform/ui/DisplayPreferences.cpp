/*
 * Keeps three display choices in step with a settings store. Load remembers the store and takes
 * its values in; after that each accepted change is applied in memory first and then Save writes
 * all three keys back. The theme has no field here: Theme holds the active one, and Save asks it
 * for the name.
 */
#include "platform/ui/DisplayPreferences.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SettingsStore.h"
#include "platform/ui/Theme.h"

namespace gh {

DisplayPreferences& DisplayPreferences::Main() {
  static DisplayPreferences preferences;
  return preferences;
}

void DisplayPreferences::Reset() {
  settings_ = nullptr;
  textSizePercent_ = 100;
  reducedMotion_ = false;
}

void DisplayPreferences::Load(SettingsStore& settings) {
  settings_ = &settings;
  textSizePercent_ = 100;
  if (settings.HasKey("TextSizePercent")) {
    const int stored = settings.GetInt("TextSizePercent");
    // Only listed sizes pass, so a stored 110 is logged and leaves the 100 set above.
    if (std::find(TEXT_SIZES.begin(), TEXT_SIZES.end(), stored) != TEXT_SIZES.end()) {
      textSizePercent_ = stored;
    } else {
      Log::Warning("settings: TextSizePercent " + std::to_string(stored) + " is not offered; 100 used");
    }
  }
  reducedMotion_ = settings.GetInt("ReducedMotion") != 0;
  const std::string theme = settings.GetString("Theme");
  // Loading needs the runtime's content root; without a runtime, or when loading fails, the active
  // theme stays.
  if (!theme.empty() && Runtime::Exists()) {
    auto loaded = Theme::Load(Runtime::Get().options().contentRoot, theme);
    if (loaded.ok()) {
      Theme::Activate(std::move(*loaded));
    } else {
      Log::Error("theme: " + loaded.message());
    }
  }
}

void DisplayPreferences::Save() {
  // Before Load, or after Reset, there is no store, so changes live in memory only.
  if (!settings_) return;
  settings_->SetInt("TextSizePercent", textSizePercent_);
  settings_->SetInt("ReducedMotion", reducedMotion_ ? 1 : 0);
  settings_->SetString("Theme", Theme::Active().name());
  Status saved = settings_->Save();
  if (!saved.ok()) Log::Error("settings: " + saved.message());
}

bool DisplayPreferences::SetTextSizePercent(int percent) {
  if (std::find(TEXT_SIZES.begin(), TEXT_SIZES.end(), percent) == TEXT_SIZES.end()) return false;
  textSizePercent_ = percent;
  Save();
  return true;
}

void DisplayPreferences::SetReducedMotion(bool reduced) {
  reducedMotion_ = reduced;
  Save();
}

Status DisplayPreferences::SetTheme(const std::string& name) {
  if (!Runtime::Exists()) return Error{"no runtime"};
  auto loaded = Theme::Load(Runtime::Get().options().contentRoot, name);
  if (!loaded.ok()) {
    Log::Error("theme: " + loaded.message());
    return loaded.error();
  }
  // Activation must precede Save, which stores the name of whichever theme is active.
  Theme::Activate(std::move(*loaded));
  Save();
  return Ok();
}

}  // namespace gh
