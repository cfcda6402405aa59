// ConfirmDialog: asks the user to confirm an action that cannot be undone (deleting a story or a
// comment) before it is taken.
//
// The dialog's behaviour sits on an object that stays active; `panel` is the child that is shown
// while a question is open (a dim over the whole screen, which takes every tap behind it, and a
// card with the question, a confirm button and a cancel button). `main` is the dialog created
// last. Ask(question, confirmText, onConfirm) puts the texts into `questionLabel` and
// `confirmLabel`, keeps onConfirm and shows the panel; a question asked while another is open
// replaces it (the first is cancelled). Confirm() (the confirm button) hides the panel and then
// runs the kept action once; Cancel() (the cancel button, which Escape presses) hides the panel
// and drops the action, so nothing happens. The action is run at most once and never after the
// dialog is gone. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class ConfirmDialog : public Behaviour {
 public:
  Ref<SceneObject> panel;
  Ref<TextLabel> questionLabel;
  Ref<TextLabel> confirmLabel;

  // The dialog created last, or nullptr when it has been destroyed.
  static ConfirmDialog* main();

  void Ask(std::string question, std::string confirmText, std::function<void()> onConfirm);
  void Confirm();
  void Cancel();
  // True while a question waits for an answer.
  bool open() const;

  static void Describe(SchemaBuilder<ConfirmDialog>& s);

 protected:
  void OnCreated() override;

 private:
  void Hide();

  std::function<void()> onConfirm_;
};

}  // namespace gh
