/*
 * Adds component types to the one global registry, each under a text name that matches its class
 * name.
 */
#include "app/RegisterAppComponents.h"

#include "app/AppManager.h"
#include "app/BackendInit.h"
#include "app/BottomBarButton.h"
#include "app/ButtonClick.h"
#include "app/ForcePortrait.h"
#include "app/LoadingBlinkConveyance.h"
#include "app/LoadingScreen.h"
#include "app/Loadscene.h"
#include "app/MakeVideoPersistent.h"
#include "app/AccessibilityOptions.h"
#include "app/OptionsScreen.h"
#include "app/RotateAnim.h"
#include "app/SignOut.h"
#include "app/UIButton.h"
#include "app/UIManager.h"
#include "app/UIScreen.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterAppComponents() {
  // Held by reference, so the additions go to the global registry itself.
  ComponentRegistry& r = ComponentRegistry::Global();
  // The string is independent of the class: renaming the C++ type leaves the registered name as it
  // was, while editing the string changes the name the type is registered under. Keep the strings
  // stable when renaming classes.
  r.Add<UIManager>("UIManager");
  r.Add<UIScreen>("UIScreen");
  r.Add<BottomBarButton>("BottomBarButton");
  r.Add<Loadscene>("Loadscene");
  r.Add<AppManager>("AppManager");
  r.Add<SignOut>("SignOut");
  r.Add<BackendInit>("BackendInit");
  r.Add<LoadingScreen>("LoadingScreen");
  r.Add<LoadingBlinkConveyance>("LoadingBlinkConveyance");
  r.Add<ButtonClick>("ButtonClick");
  r.Add<UIButton>("UIButton");
  r.Add<ForcePortrait>("ForcePortrait");
  r.Add<RotateAnim>("RotateAnim");
  r.Add<OptionsScreen>("OptionsScreen");
  r.Add<AccessibilityOptions>("AccessibilityOptions");
  r.Add<MakeVideoPersistent>("MakeVideoPersistent");
}

}  // namespace gh
