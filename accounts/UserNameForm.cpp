/*
 * Runs one panel for two purposes: asking for a user name that AppManager says is needed, and
 * changing an existing one at the user's wish. OnEachFrame opens and closes the first kind by
 * polling, Change and Cancel handle the second, and changing_ tells them apart. Both end in Save,
 * which writes the name to the database and then tells AppManager. While saving_ is set, the panel
 * is neither closed nor switched to the other purpose.
 */
#include "accounts/UserNameForm.h"

#include <cstdint>
#include <string>

#include "accounts/LoginManager.h"
#include "app/AppManager.h"
#include "notify/Toaster.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {

namespace {

constexpr int32_t TOAST_SECONDS = 3;

}  // namespace

void UserNameForm::OnCreated() {
  if (panel) panel->SetActive(false);
  if (cancel) cancel->SetActive(false);
}

void UserNameForm::Change() {
  const AppManager* app = AppManager::instance();
  // Refused while a name is still needed, because OnEachFrame then opens the panel without a way
  // to cancel.
  if (!panel || saving_ || !app || app->userId.empty() || app->NeedsUserName()) return;
  changing_ = true;
  if (input) input->SetText(app->currentUserName.value_or(""));
  if (cancel) cancel->SetActive(true);
  Show(CHANGE_MESSAGE);
  panel->SetActive(true);
}

void UserNameForm::Cancel() {
  // A needed name cannot be canceled, as changing_ is false then.
  if (!changing_ || saving_) return;
  changing_ = false;
  if (cancel) cancel->SetActive(false);
  if (panel) panel->SetActive(false);
}

void UserNameForm::OnEachFrame() {
  if (!panel) return;
  const AppManager* app = AppManager::instance();
  const bool needed = app && app->NeedsUserName();
  if (panel->activeSelf()) {
    // A sign-up's own name can come after the record read that found none: the form goes.
    if (!needed && !saving_ && !changing_) panel->SetActive(false);
    return;
  }
  // Counts only an unbroken need: three frames of 0.02 s give 0.06, and one frame without the need
  // returns it to 0.
  neededFor_ = needed ? neededFor_ + DeltaTime() : 0.0;
  if (neededFor_ < SETTLE_SECONDS) return;
  neededFor_ = 0.0;
  panel->SetActive(true);
  // With SETTLE_SECONDS above zero, app is not null here, since the count grows only while app
  // reports the need.
  Show(app->userNameTaken() ? TAKEN_MESSAGE : ASK_MESSAGE);
}

void UserNameForm::Show(const char* text) {
  if (message) message->SetText(text);
}

void UserNameForm::Save() {
  AppManager* app = AppManager::instance();
  if (saving_ || !input || !app || app->userId.empty()) return;
  const std::string name = input->text();
  if (name.empty()) return Show(ASK_MESSAGE);
  if (LoginManager::CharacterCount(name) > LoginManager::MAX_USER_NAME) {
    return Show(LoginManager::USER_NAME_TOO_LONG);
  }
  // An unchanged name closes the form without a write. saving_ is not set yet, so Cancel takes
  // effect.
  if (changing_ && app->currentUserName == name) return Cancel();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (!database) {
    Log::Error("UserNameForm: no board database is installed");
    return Show(NOT_SAVED_MESSAGE);
  }
  // Set after the last early return, so a rejected name leaves the form usable.
  saving_ = true;
  // Captured, so the answer is reported for the user who saved, even if another has signed in
  // meanwhile.
  const std::string uid = app->userId;
  Ref<UserNameForm> self(this);
  database->Root().Child("users").Child(uid).Child("username").SetText(name)
      .ContinueOnMainThread([self, uid, name](const TaskOutcome<Done>& written) {
        UserNameForm* form = self.get();
        if (!form) return;
        // Must come before the Cancel() below, which does nothing while saving_ is set.
        form->saving_ = false;
        if (written.Canceled()) return;
        if (written.Failed()) {
          Log::Warning("The user name of " + uid + " was not saved: " + written.message);
          return form->Show(written.code == ErrorCode::Conflict ? TAKEN_MESSAGE
                                                                : NOT_SAVED_MESSAGE);
        }
        if (AppManager* manager = AppManager::instance()) manager->SignedUp(uid, name);
        if (form->changing_) {
          if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(CHANGED, TOAST_SECONDS);
          form->Cancel();
        }
        if (form->panel) form->panel->SetActive(false);
      });
}

void UserNameForm::Describe(SchemaBuilder<UserNameForm>& s) {
  s.Field("panel", &UserNameForm::panel)
      .Field("input", &UserNameForm::input)
      .Field("message", &UserNameForm::message)
      .Field("cancel", &UserNameForm::cancel)
      .Operation("Save", &UserNameForm::Save)
      .Operation("Change", &UserNameForm::Change)
      .Operation("Cancel", &UserNameForm::Cancel);
}

}  // namespace gh
