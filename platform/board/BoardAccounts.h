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

  // Account control for the signed-in user; without one they fail Unauthenticated. The current
  // password is checked as a sign-in is (wrong: Unauthenticated; too many tries: Throttled).
  // ChangePassword sets a new one and ends the account's other sessions; this one goes on.
  virtual Task<Done> ChangePassword(std::string oldPassword, std::string newPassword) = 0;
  // What the board keeps of the account, as one JSON object in text:
  // {"account","user","stories","comments","reports"}.
  virtual Task<std::string> ExportAccount() = 0;
  // Removes the account, its sessions and user node, and its stories and comments (keepPosts:
  // they stay, signed "deleted user"). Succeeded: this device is signed out (state listeners
  // hear of it).
  virtual Task<Done> DeleteAccount(std::string password, bool keepPosts) = 0;

  // Password reset by a code mailed to the account's address. ResetAvailable says whether the
  // board can mail codes (false, not a failure, when it cannot). RequestReset answers the
  // board's text for people, the same whether or not the address has an account. ConfirmReset
  // sets the new password with the mailed code and ends every session of the account. Where no
  // codes can be mailed both fail NotFound.
  virtual Task<bool> ResetAvailable() = 0;
  virtual Task<std::string> RequestReset(std::string email) = 0;
  virtual Task<Done> ConfirmReset(std::string email, std::string code,
                                  std::string newPassword) = 0;
};

}  // namespace gh
