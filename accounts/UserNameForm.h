// UserNameForm: asks a signed-in user who has no user name to choose one (a sign-up whose name
// another user had taken, or an account left without a name).
//
// Each frame while the panel is hidden it looks whether the app manager needs a user name
// (AppManager::NeedsUserName); once that has held for SETTLE_SECONDS of frame time (a new
// account's own name is handed over a moment after its record was first read) it shows `panel` (a dim that takes every tap behind it and a
// card with `input`, `message` and the save button), with TAKEN_MESSAGE in `message` when the
// sign-up's name was refused as taken, ASK_MESSAGE otherwise. Save() (the save button): an empty
// name shows ASK_MESSAGE, one of more than LoginManager::MAX_USER_NAME characters shows
// LoginManager::USER_NAME_TOO_LONG, and nothing is sent; otherwise the name is written to
// users/{uid}/username and, on the main thread when the board has answered: saved, the name is
// handed to the app manager (AppManager::SignedUp) and the panel hidden; refused as taken
// (ErrorCode::Conflict), TAKEN_MESSAGE; any other failure, NOT_SAVED_MESSAGE (and the log).
// The panel cannot be dismissed without a name; it goes by itself when the name is no longer
// needed (the sign-up's name arrived) and no save is under way.
//
// Change() (from Options) shows the same panel to a user who has a name, to choose another:
// `input` holds the current name, `message` CHANGE_MESSAGE, and `cancel` (hidden otherwise) lets
// the user keep the name they have (Cancel()). A save is checked and refused as above (the board
// keeps names unique: a taken name is refused with ErrorCode::Conflict and TAKEN_MESSAGE shows);
// saved, the new name is the app manager's current name, the panel goes and CHANGED shows as a
// toast. Saving the name the user has already closes the panel and sends nothing.
// Main thread only.
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class UserNameForm : public Behaviour {
 public:
  static constexpr const char* ASK_MESSAGE = "Choose a user name to sign your stories with";
  static constexpr const char* TAKEN_MESSAGE =
      "That user name is taken. Please choose another one";
  static constexpr double SETTLE_SECONDS = 1.0;
  static constexpr const char* NOT_SAVED_MESSAGE =
      "Your user name could not be saved. Please try again";
  static constexpr const char* CHANGE_MESSAGE = "Choose a new user name to sign your stories with";
  static constexpr const char* CHANGED = "Your user name is changed.";

  Ref<SceneObject> panel;
  Ref<TextInput> input;
  Ref<TextLabel> message;
  Ref<SceneObject> cancel;

  void Save();
  void Change();
  void Cancel();

  static void Describe(SchemaBuilder<UserNameForm>& s);

 protected:
  void OnCreated() override;
  void OnEachFrame() override;

 private:
  void Show(const char* text);

  bool saving_ = false;
  bool changing_ = false;  // opened by Change(), not because a name is needed
  double neededFor_ = 0.0;  // frame time the name has been needed while the panel was hidden
};

}  // namespace gh
