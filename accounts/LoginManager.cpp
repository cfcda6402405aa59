#include "accounts/LoginManager.h"

#include <string>

#include "app/HandOffLink.h"
#include "notify/Toaster.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/core/Log.h"
#include "platform/core/Schema.h"

namespace gh {
namespace {

constexpr int32_t TOAST_SECONDS = 2;

void Toast(const std::string& text) {
  if (Toaster* toaster = Toaster::toaster()) {
    toaster->ShowToast(text, TOAST_SECONDS);
  } else {
    Log::Warning("No toaster to show: " + text);
  }
}

// The hand-off links a completion writes through, taken on the main thread.
struct Links {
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

void LoginManager::OnCreated() { auth = BoardAccounts::Default(); }

bool LoginManager::AllFilled(std::initializer_list<const Ref<TextInput>*> fields) {
  for (const Ref<TextInput>* field : fields) {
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
  if (!AllFilled({&username, &password, &email}) || !HaveAccounts()) return;
  Links links = TakeLinks(uiManager);
  std::shared_ptr<BoardDatabase> database = BoardDatabase::Default();
  auth->CreateAccount(email->text(), password->text())
      .ContinueOnWorker([links, database, name = username->text()](
                            const TaskOutcome<BoardUser>& outcome) {
        if (outcome.Canceled()) return;
        if (outcome.Failed()) {
          links.Toast(outcome.message);
          return;
        }
        if (database) {
          (void)database->Root().Child("users").Child(outcome.value->userId).Child("username")
              .SetText(name);
        }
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
