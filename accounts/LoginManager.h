// LoginManager: the sign-up and log-in form of the login scene.
//
// CreateAccount() needs the user name, e-mail and password of the sign-up group; Login() the
// e-mail and password of the log-in group. A required field whose text is exactly empty shows the
// toast "Please fill out all fields" for 2 seconds and sends nothing (blanks count as text: the
// accounts service judges them). Otherwise the request goes to `auth`, the default accounts
// service taken when the form is created, and its completion runs on a worker thread, touching
// no scene object: it hands results to the main thread only through the shared Toaster's
// toastString and `uiManager`'s sceneForTransition (links taken when the request is made, so a
// completion after the scene has gone is dropped safely).
//   - sign-up: a user name of more than MAX_USER_NAME characters shows USER_NAME_TOO_LONG and
//     sends nothing. Canceled: nothing; failed: the service's message as a toast; succeeded:
//     the user name (taken when the request was made) is written to users/{uid}/username, not
//     awaited (a refused write is logged and shown as USER_NAME_NOT_SAVED), it is handed to the
//     app manager (AppManager::SignedUp, on the main thread), and "MenuScene" is requested.
//   - log-in canceled: the toast "Sign-in was canceled."; failed: the service's message;
//     succeeded: "MenuScene" is requested.
// The inputs keep their text whatever happens. Passwords are never logged. Main thread only
// (the completions only write the two hand-off slots and issue the database write).
#pragma once

#include <memory>

#include "app/UIManager.h"
#include "platform/board/BoardAccounts.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/ui/TextInput.h"

namespace gh {

class LoginManager : public Behaviour {
 public:
  static constexpr const char* FILL_ALL_FIELDS = "Please fill out all fields";
  static constexpr const char* SIGN_IN_CANCELED = "Sign-in was canceled.";
  static constexpr size_t MAX_USER_NAME = 40;  // characters, as the board's rules allow
  static constexpr const char* USER_NAME_TOO_LONG = "A user name can have at most 40 characters";
  static constexpr const char* USER_NAME_NOT_SAVED =
      "Your user name could not be saved; your stories and comments will show Anonymous";

  Ref<TextInput> username;
  Ref<TextInput> password;
  Ref<TextInput> email;
  Ref<TextInput> emailLogin;
  Ref<TextInput> passwordLogin;
  Ref<UIManager> uiManager;
  std::shared_ptr<BoardAccounts> auth;

  void CreateAccount();
  void Login();

  static void Describe(SchemaBuilder<LoginManager>& s);

 protected:
  void OnCreated() override;

 private:
  // False (after the toast) when any of the inputs is missing or has empty text.
  bool AllFilled(std::initializer_list<const Ref<TextInput>*> fields);
  bool HaveAccounts();
};

}  // namespace gh
