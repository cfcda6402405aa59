// DisplayPreferences: how the user wants the app shown, kept in the settings store:
//   "TextSizePercent"  100, 125, 150 or 200: every text label and input draws at that share of
//                      its configured size (wrapping at its width, so texts reflow);
//   "ReducedMotion"    1: fades and pulses become instant changes (the behaviours that fade
//                      read reducedMotion());
//   "Theme"            the active theme's name (Theme::Names()).
// Load() reads them (unknown or damaged values fall back to the defaults and are logged) and
// activates the theme; each Set*() applies the change at once and saves the store. Main thread
// only; Main() is the one instance.
#pragma once

#include <array>
#include <string>

#include "platform/core/Result.h"

namespace gh {

class SettingsStore;

class DisplayPreferences {
 public:
  static constexpr std::array<int, 4> TEXT_SIZES = {100, 125, 150, 200};

  static DisplayPreferences& Main();

  void Load(SettingsStore& settings);

  int textSizePercent() const { return textSizePercent_; }
  float textScale() const { return static_cast<float>(textSizePercent_) / 100.0f; }
  bool reducedMotion() const { return reducedMotion_; }

  // Refused (false) for a size not in TEXT_SIZES.
  bool SetTextSizePercent(int percent);
  void SetReducedMotion(bool reduced);
  // Loads and activates the theme `name`; on failure the theme stays and the reason is given.
  Status SetTheme(const std::string& name);

  // Back to the defaults, touching no store (tests).
  void Reset();

 private:
  void Save();

  SettingsStore* settings_ = nullptr;
  int textSizePercent_ = 100;
  bool reducedMotion_ = false;
};

}  // namespace gh
