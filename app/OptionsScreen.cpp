/*
 * Both open operations go through one helper that reads the address from the settings store at
 * each press, so a changed setting counts from the next press on.
 */
#include "app/OptionsScreen.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/core/SettingsStore.h"
#include "platform/device/BrowserLauncher.h"

namespace gh {

void OptionsScreen::OnCreated() {
  // Either reference may be unset. Nothing in this class shows the buttons again, so they stay
  // hidden until other code or scene wiring activates them.
  if (eulaButton) eulaButton->SetActive(false);
  if (ppButton) ppButton->SetActive(false);
}

void OptionsScreen::OpenEULA() { OpenSetting(EULA_SETTING); }

void OptionsScreen::OpenPP() { OpenSetting(PRIVACY_POLICY_SETTING); }

void OptionsScreen::OpenSetting(std::string_view key) {
  const std::string address = Runtime::Get().settings().GetString(key);
  // Stopping here keeps an empty address from reaching the launcher, and the warning names the
  // setting to fill in.
  if (address.empty()) {
    Log::Warning("OptionsScreen: no address is set (setting \"" + std::string(key) + "\")");
    return;
  }
  (void)Runtime::Get().services().Get<BrowserLauncher>().Open(
      address);  // a refusal is logged by the launcher
}

void OptionsScreen::Describe(SchemaBuilder<OptionsScreen>& s) {
  s.Field("eulaButton", &OptionsScreen::eulaButton)
      .Field("ppButton", &OptionsScreen::ppButton)
      .Operation("OpenEULA", &OptionsScreen::OpenEULA)
      .Operation("OpenPP", &OptionsScreen::OpenPP);
}

}  // namespace gh
