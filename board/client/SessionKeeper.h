// SessionKeeper: the board client's signed-in session. It signs in and creates accounts on the
// server, keeps the session in the client's store (so it lasts across restarts), sends requests
// as a user, refreshes the access token when the server says it ended, and signs out.
//
// When the refresh is refused too, the user is signed out on this device. A session that ends
// here (sign-out, or another sign-in) ends on the server later, after the writes issued under
// it: the keeper hands it to Hooks::endOnServer. Every change of the signed-in user is told to
// Hooks::changed (none: signed out), outside the keeper's locks.
//
// Threads: every function may be called from any thread. Sign-in and account creation run in
// order on a thread of the keeper's own; Stop() (and the destructor) cancels those not started.
// The store must outlive the keeper.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "board/client/ClientStore.h"
#include "board/client/HttpClient.h"
#include "board/client/ServerReach.h"
#include "platform/board/BoardUser.h"
#include "platform/board/Task.h"
#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

namespace gh {

class SessionKeeper {
 public:
  struct Hooks {
    std::function<void(const ClientStore::Session& ended)> endOnServer;
    std::function<void(const std::optional<BoardUser>& user)> changed;
  };

  // Resumes the session the store holds as current, if any.
  SessionKeeper(ClientStore& store, HttpClient::Options server, ServerReach& reach, Hooks hooks);
  ~SessionKeeper() { Stop(); }
  SessionKeeper(const SessionKeeper&) = delete;
  SessionKeeper& operator=(const SessionKeeper&) = delete;

  void Stop();

  std::optional<BoardUser> CurrentUser() const GH_EXCLUDES(mutex_);
  // The current session's access token, or empty.
  std::string AccessToken() const GH_EXCLUDES(mutex_);

  // "signup" or "signin" with these credentials; the task ends with the user signed in, or
  // fails with the server's reason (UNREACHABLE when it cannot be reached).
  Task<BoardUser> Begin(std::string action, std::string email, std::string password);
  void SignOut() GH_EXCLUDES(mutex_);

  // An account request, `method` /v1/auth/<action> with `body`, sent as the signed-in user
  // (asUser; with nobody signed in it fails Unauthenticated) or as nobody. Runs in turn with
  // sign-ins; the task ends with the answer's body, or fails with the server's reason
  // (UNREACHABLE when it cannot be reached). With forgetOnSuccess a succeeded request signs
  // this device out without ending the session on the server (the account is gone there).
  Task<std::string> Account(std::string method, std::string action, std::string body,
                            bool asUser, bool forgetOnSuccess = false);

  // Sends a request with the session of userId (none when empty), refreshing it once when the
  // server says it ended. Notes the server's reach.
  Result<HttpClient::Response> SendAs(HttpClient& http, const std::string& userId,
                                      const std::string& method, const std::string& target,
                                      const std::string& body);
  // Refreshes the current session, after a stream was told its token ended.
  void RefreshCurrent() GH_EXCLUDES(mutex_);

 private:
  // New tokens for userId's session, unless usedToken is already outdated. Fails when the
  // server cannot be reached or refuses (then the session is forgotten).
  Result<ClientStore::Session> Refresh(HttpClient& http, const std::string& userId,
                                       const std::string& usedToken) GH_EXCLUDES(refreshMutex_);
  void Adopt(const ClientStore::Session& session) GH_EXCLUDES(mutex_);
  void EndLocally(const std::string& userId) GH_EXCLUDES(mutex_);

  ClientStore& store_;
  const HttpClient::Options server_;
  ServerReach& reach_;
  const Hooks hooks_;

  mutable Mutex mutex_;
  std::optional<ClientStore::Session> current_ GH_GUARDED_BY(mutex_);
  // Held through a refresh, so that one session is refreshed once however many requests found
  // it ended.
  Mutex refreshMutex_ GH_ACQUIRED_BEFORE(mutex_);
  WorkQueue accountWork_{1, WorkQueue::AtStop::Discard};
};

}  // namespace gh
