// BottomBarButton: a bottom-bar button whose screen is kept in a scene of its own.
//
// OpenScreenByLoading() asks the shared UIManager to load `scene` on top, then hides every
// object of `objectsToHide` in list order; CloseLoadedScreen() asks it to unload `scene`, then
// shows them again. Neither waits for the load or unload, and neither plays the click. Without a
// UIManager an error is logged and nothing changes. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class BottomBarButton : public Behaviour {
 public:
  std::vector<Ref<SceneObject>> objectsToHide;
  std::string scene;

  void OpenScreenByLoading();
  void CloseLoadedScreen();

  static void Describe(SchemaBuilder<BottomBarButton>& s);
};

}  // namespace gh
