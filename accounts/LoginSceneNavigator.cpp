/*
 * Switches the login scene between its groups by activating one and deactivating the other two,
 * and can leave the scene for the menu.
 */
#include "accounts/LoginSceneNavigator.h"

#include "app/UIManager.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

// A group that is not assigned is skipped, so the remaining ones still switch.
void SetActive(const Ref<SceneObject>& object, bool active) {
  if (object) object->SetActive(active);
}

}  // namespace

// The other groups are hidden before this one is shown, so two are not active together. Neither
// toggle brings initialElements back.
void LoginSceneNavigator::SignUpToggle() {
  SetActive(initialElements, false);
  SetActive(logInElements, false);
  SetActive(signUpElements, true);
}

void LoginSceneNavigator::LogInToggle() {
  SetActive(initialElements, false);
  SetActive(signUpElements, false);
  SetActive(logInElements, true);
}

void LoginSceneNavigator::GoToMainMenuScene() {
  Runtime::Get().scenes().Load(UIManager::MENU_SCENE, LoadMode::Replace);
}

void LoginSceneNavigator::Describe(SchemaBuilder<LoginSceneNavigator>& s) {
  s.Field("initialElements", &LoginSceneNavigator::initialElements)
      .Field("signUpElements", &LoginSceneNavigator::signUpElements)
      .Field("logInElements", &LoginSceneNavigator::logInElements)
      .Operation("SignUpToggle", &LoginSceneNavigator::SignUpToggle)
      .Operation("LogInToggle", &LoginSceneNavigator::LogInToggle)
      .Operation("GoToMainMenuScene", &LoginSceneNavigator::GoToMainMenuScene);
}

}  // namespace gh
