// OptionsScreen: the options screen's two link buttons.
//
// Each time the behaviour first becomes active it hides `eulaButton` and `ppButton` (their
// targets stay wired). OpenEULA() and OpenPP() open the end-user agreement and the privacy
// policy in the system browser; both addresses are settings of the app (EULA_SETTING and
// PRIVACY_POLICY_SETTING in the settings store). An address that is not set, or that the browser
// opener refuses, is logged and nothing is opened. Main thread only.
#pragma once

#include <string_view>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class OptionsScreen : public Behaviour {
 public:
  static constexpr const char* EULA_SETTING = "eulaAddress";
  static constexpr const char* PRIVACY_POLICY_SETTING = "privacyPolicyAddress";

  Ref<SceneObject> eulaButton;
  Ref<SceneObject> ppButton;

  void OpenEULA();
  void OpenPP();

  static void Describe(SchemaBuilder<OptionsScreen>& s);

 protected:
  void OnCreated() override;

 private:
  static void OpenSetting(std::string_view key);
};

}  // namespace gh
