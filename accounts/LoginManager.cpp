/*
 * Turns the inputs of the login scene into account requests and brings the answers back from
 * worker threads. Whatever a completion needs (the links, the database, a Ref to the app manager,
 * the typed name) is gathered on the main thread first and captured by value. Calls to AppManager
 * go back through PostToMainThread. After a sign-up three things are set going in order: the
 * hand-over to SignedUp, the write of the user name, and the request for the menu.
 */
#include "accounts/LoginManager.h"

#include <string>

#include "app/AppManager.h"
#include "notify/Toaster.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/HandOffLink.h"
#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. For "é",
// bytes C3 A9, C3 masked gives C0 and counts, A9 masked gives 80 and does not, so the result is 1.
// UserNameForm measures with this too.
size_t LoginManager::CharacterCount(const std::string& text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

namespace {

constexpr int32_t TOAST_SECONDS = 2;

// For checks on the main thread; completions use Links::Toast, because they run on a worker.
void Toast(const std::string& text) {
  if (Toaster* toaster = Toaster::toaster()) {
    toaster->ShowToast(text, TOAST_SECONDS);
  } else {
    Log::Warning("No toaster to show: " + text);
  }
}

// The hand-off links a completion writes through, taken on the main thread.
struct Links {
  // Each link stays null if its toaster or UI manager was missing when the request was made; the
  // methods below then log instead.
  std::shared_ptr<HandOffLink> toast;
  std::shared_ptr<HandOffLink> scene;

  void Toast(std::string text) const {
    if (!toast || !toast->Store(text)) Log::Warning("No toaster to show: " + text);
  }
  void OpenMenu() const {
    if (!scene || !scene->Store(UIManager::MENU_SCENE)) {
      Log::Warning("No navigation manager to open the menu after signing in");
    }
  }
};

Links TakeLinks(const Ref<UIManager>& ui) {
  Links links;
  if (Toaster* toaster = Toaster::toaster()) links.toast = toaster->toastStringLink();
  if (UIManager* manager = ui.get()) links.scene = manager->sceneForTransitionLink();
  return links;
}

}  // namespace

// Looked up once, so an accounts service installed later is not noticed by this form; HaveAccounts
// checks the result before each request.
void LoginManager::OnCreated() {
  auth = Runtime::Get().services().Find<BoardAccounts>();
}

bool LoginManager::AllFilled(std::initializer_list<const Ref<TextInput>*> fields) {
  for (const Ref<TextInput>* field : fields) {
    // The Ref is tested before its text is read. The loop ends at the first gap, so several empty
    // fields still give one toast.
    if (!*field || (*field)->text().empty()) {
      Toast(FILL_ALL_FIELDS);
      return false;
    }
  }
  return true;
}

bool LoginManager::HaveAccounts() {
  if (auth) return true;
  Log::Error("LoginManager: no accounts service is installed");
  return false;
}

void LoginManager::CreateAccount() {
  // Once AllFilled has passed, the three inputs are known to be present, which the unguarded ->
  // calls below rely on.
  if (!AllFilled({&username, &password, &email}) || !HaveAccounts()) return;
  // Exactly 40 characters pass and 41 are refused. Bytes do not matter: 40 two-byte letters, 80
  // bytes, still pass.
  if (CharacterCount(username->text()) > MAX_USER_NAME) {
    Toast(USER_NAME_TOO_LONG);
    return;
  }
  Links links = TakeLinks(uiManager);
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  Ref<AppManager> app(AppManager::instance());
  auth->CreateAccount(email->text(), password->text())
      .ContinueOnWorker([links, database, app, name = username->text()](
                            const TaskOutcome<BoardUser>& outcome) {
        if (outcome.Canceled()) return;
        if (outcome.Failed()) {
          links.Toast(outcome.message);
          return;
        }
        const std::string uid = outcome.value->userId;
        // Handed over before the name is written, so that a refusal of the name comes after it.
        PostToMainThread([app, uid, name] {
          if (AppManager* manager = app.get()) manager->SignedUp(uid, name);
        });
        if (database) {
          database->Root().Child("users").Child(uid).Child("username").SetText(name)
              .ContinueOnWorker([links, app, uid](const TaskOutcome<Done>& written) {
                if (!written.Failed()) return;
                Log::Warning("The user name of " + uid + " was not saved: " + written.message);
                if (written.code == ErrorCode::Conflict) {
                  // The menu asks for another name (UserNameForm).
                  PostToMainThread([app, uid] {
                    if (AppManager* manager = app.get()) manager->UserNameRefused(uid);
                  });
                  return;
                }
                links.Toast(USER_NAME_NOT_SAVED);
              });
        }
        // Reached without waiting for the name, and also when there is no database, so a slow or
        // refused write does not hold up the menu.
        links.OpenMenu();
      });
}

void LoginManager::Login() {
  if (!AllFilled({&emailLogin, &passwordLogin}) || !HaveAccounts()) return;
  Links links = TakeLinks(uiManager);
  auth->SignIn(emailLogin->text(), passwordLogin->text())
      .ContinueOnWorker([links](const TaskOutcome<BoardUser>& outcome) {
        if (outcome.Canceled()) {
          links.Toast(SIGN_IN_CANCELED);
        } else if (outcome.Failed()) {
          links.Toast(outcome.message);
        } else {
          links.OpenMenu();
        }
      });
}

// auth is not listed, since OnCreated fills it from the services.
void LoginManager::Describe(SchemaBuilder<LoginManager>& s) {
  s.Field("username", &LoginManager::username)
      .Field("password", &LoginManager::password)
      .Field("email", &LoginManager::email)
      .Field("emailLogin", &LoginManager::emailLogin)
      .Field("passwordLogin", &LoginManager::passwordLogin)
      .Field("uiManager", &LoginManager::uiManager)
      .Operation("CreateAccount", &LoginManager::CreateAccount)
      .Operation("Login", &LoginManager::Login);
}

}  // namespace gh
