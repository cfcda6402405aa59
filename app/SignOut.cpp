/*
 * Looks the app manager up at each press and keeps no reference, so one created or destroyed in
 * between is handled.
 */
#include "app/SignOut.h"

#include "app/AppManager.h"
#include "platform/core/Log.h"
#include "platform/core/Schema.h"

namespace gh {

void SignOut::SignOutUser() {
  if (AppManager* app = AppManager::instance()) {
    app->SignUserOut();
  } else {
    Log::Error("SignOut: there is no app manager to sign out with");
  }
}

void SignOut::Describe(SchemaBuilder<SignOut>& s) {
  s.Operation("SignOutUser", &SignOut::SignOutUser);
}

}  // namespace gh
