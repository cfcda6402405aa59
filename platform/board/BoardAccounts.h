// BoardAccounts: e-mail and password accounts of the board, as the app's behaviours reach them.
// Implemented by the embedded service and by the remote client.
//
// Threads: every function may be called from any thread. State listeners run on the main
// thread: once in the frame after AddStateListener (with the state at that time) and again
// after every sign-in, account creation and sign-out. CreateAccount and SignIn tasks end on a
// worker thread: canceled (the service was shut down first), failed with a message meant to be
// shown as is, or succeeded with the signed-in user.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/board/BoardUser.h"
#include "platform/board/Task.h"

namespace gh {

class BoardAccounts {
 public:
  using StateListener = std::function<void(const std::optional<BoardUser>& user)>;

  virtual ~BoardAccounts() = default;

  // The process's default accounts service; null until the program installs one at start.
  static std::shared_ptr<BoardAccounts> Default();
  static void SetDefault(std::shared_ptr<BoardAccounts> accounts);

  // The signed-in user, or none.
  virtual std::optional<BoardUser> CurrentUser() const = 0;

  // Returns an id for RemoveStateListener. The listener is removed at the latest when the
  // service is destroyed; a removed listener is not called again.
  virtual int AddStateListener(StateListener listener) = 0;
  virtual void RemoveStateListener(int id) = 0;

  // Creates an account and signs it in.
  virtual Task<BoardUser> CreateAccount(std::string email, std::string password) = 0;
  virtual Task<BoardUser> SignIn(std::string email, std::string password) = 0;
  // Ends the session (also on the server); nothing happens when nobody is signed in.
  virtual void SignOut() = 0;
};

}  // namespace gh
