/*
 * Adds the five account components to the global ComponentRegistry, each under its class name.
 */
#include "accounts/RegisterAccountComponents.h"

#include "accounts/AccountForm.h"
#include "accounts/LoginManager.h"
#include "accounts/LoginSceneNavigator.h"
#include "accounts/PasswordResetForm.h"
#include "accounts/UserNameForm.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterAccountComponents() {
  ComponentRegistry& r = ComponentRegistry::Global();
  // The type and the string are given separately, so renaming a class does not change the name it
  // is registered under.
  r.Add<AccountForm>("AccountForm");
  r.Add<LoginManager>("LoginManager");
  r.Add<LoginSceneNavigator>("LoginSceneNavigator");
  r.Add<PasswordResetForm>("PasswordResetForm");
  r.Add<UserNameForm>("UserNameForm");
}

}  // namespace gh
