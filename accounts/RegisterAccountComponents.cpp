#include "accounts/RegisterAccountComponents.h"

#include "accounts/LoginManager.h"
#include "accounts/LoginSceneNavigator.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterAccountComponents() {
  ComponentRegistry& r = ComponentRegistry::Global();
  r.Add<LoginManager>("LoginManager");
  r.Add<LoginSceneNavigator>("LoginSceneNavigator");
}

}  // namespace gh
