// Registers the sign-in form's components (LoginManager, LoginSceneNavigator). Call once at start.
#pragma once

namespace gh {

void RegisterAccountComponents();

}  // namespace gh
