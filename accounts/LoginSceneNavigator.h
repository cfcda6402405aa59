// LoginSceneNavigator: which group of the login form is shown (initial, sign-up, log-in).
// SignUpToggle() and LogInToggle() show their group and hide the other two, in any order;
// GoToMainMenuScene() loads "MenuScene" in place of the loaded scenes at once (no click).
// Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class LoginSceneNavigator : public Behaviour {
 public:
  Ref<SceneObject> initialElements;
  Ref<SceneObject> signUpElements;
  Ref<SceneObject> logInElements;

  void SignUpToggle();
  void LogInToggle();
  void GoToMainMenuScene();

  static void Describe(SchemaBuilder<LoginSceneNavigator>& s);
};

}  // namespace gh
