// PermissionDialog: the on-screen form of PermissionService's system dialog, in the app's look:
// a dimmed screen that takes every tap, a panel with the question, and the buttons "Allow",
// "Deny" and, after an earlier denial, "Don't ask again". A button answers the dialog through
// the service. Its colours are the active theme's (the app's own dialog roles), and the question
// and buttons grow with the user's text size.
//
// The dialog lives in a scene of its own ("SystemDialog"), made while a dialog is shown, so it
// is drawn above the app and takes taps before it. At each frame's input step the dialog follows
// the service: built when a dialog is shown, rebuilt for the next one, taken down once answered,
// and built again on top when a scene change removed it or a scene loaded later covers it.
// Registers with the current Runtime's frame; destroy it before that Runtime. Main thread only.
#pragma once

#include "platform/core/Ref.h"
#include "platform/core/Runtime.h"

namespace gh {

class PermissionService;
class SceneObject;

class PermissionDialog : public FrameHooks {
 public:
  static constexpr const char* SCENE_NAME = "SystemDialog";

  explicit PermissionDialog(PermissionService& service);
  ~PermissionDialog() override;
  PermissionDialog(const PermissionDialog&) = delete;
  PermissionDialog& operator=(const PermissionDialog&) = delete;

  void DeliverInput() override { Refresh(); }
  // Brings the view in line with the service now.
  void Refresh();
  // The dialog's root object while one is shown, else nullptr.
  SceneObject* root() const { return root_.get(); }

 private:
  void Build();
  void TakeDown();

  PermissionService& service_;
  Ref<SceneObject> root_;
  uint64_t shownSerial_ = 0;
};

}  // namespace gh
