/*
 * Tracks the signed-in session in memory and in the store, and sends requests under it. Begin and
 * Account do their network work on the keeper's queue, while SendAs and Refresh run on the thread
 * that calls them. SendAs takes its token from the store by user id, not from current_, so it can
 * still send for a user who is no longer the current one. Changes to current_ are made under
 * mutex_, and the hooks are called after it is released.
 */
#include "board/client/SessionKeeper.h"

#include "board/client/ServerAnswer.h"
#include "platform/board/BoardMessages.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace gh {

SessionKeeper::SessionKeeper(ClientStore& store, HttpClient::Options server, ServerReach& reach,
                             Hooks hooks)
    : store_(store), server_(std::move(server)), reach_(reach), hooks_(std::move(hooks)) {
  // An empty user id means nobody is signed in; SignOut and EndLocally store it that way. A failed
  // read or a missing session also starts the keeper signed out.
  if (Result<std::string> userId = store_.CurrentUser(); userId && !userId->empty()) {
    if (auto session = store_.LoadSession(*userId); session && *session) {
      MutexLock lock(mutex_);
      current_ = **session;
    }
  }
}

void SessionKeeper::Stop() { accountWork_.Stop(); }

std::optional<BoardUser> SessionKeeper::CurrentUser() const {
  MutexLock lock(mutex_);
  if (!current_) return std::nullopt;
  return current_->user;
}

std::string SessionKeeper::AccessToken() const {
  MutexLock lock(mutex_);
  return current_ ? current_->accessToken : std::string();
}

Task<BoardUser> SessionKeeper::Begin(std::string action, std::string email,
                                     std::string password) {
  TaskCompleter<BoardUser> completer;
  Task<BoardUser> task = completer.task();
  accountWork_.Post([this, completer, action = std::move(action), email = std::move(email),
                     password = std::move(password)] {
    HttpClient http(server_);
    Json body = Json::MakeObject();
    body.Set("email", email);
    body.Set("password", password);
    Result<HttpClient::Response> response = http.Send("POST", "/v1/auth/" + action, body.Dump());
    reach_.Note(response);
    if (!response) return completer.Fail(ServerAnswer::UNREACHABLE, ErrorCode::Unavailable);
    if (response->status != 200) return completer.Fail(ServerAnswer::FailureOf(*response));
    Result<ClientStore::Session> session = ServerAnswer::ParseSession(response->body);
    if (!session) return completer.Fail(session.message());
    // Adopt runs before the task ends, so whoever waits on the task finds CurrentUser already set.
    Adopt(*session);
    completer.Succeed(session->user);
  });
  return task;
}

Task<std::string> SessionKeeper::Account(std::string method, std::string action,
                                         std::string body, bool asUser, bool forgetOnSuccess) {
  std::string userId;
  if (asUser) {
    // The user is fixed when Account is called, not when the queued job runs, so a sign-in ahead
    // of it in the queue does not change whom the request is sent for.
    std::optional<BoardUser> user = CurrentUser();
    if (!user)
      return Task<std::string>::Failed(BoardMessages::SIGN_IN_FIRST, ErrorCode::Unauthenticated);
    userId = user->userId;
  }
  TaskCompleter<std::string> completer;
  Task<std::string> task = completer.task();
  accountWork_.Post([this, completer, method = std::move(method), action = std::move(action),
                     body = std::move(body), userId, forgetOnSuccess] {
    HttpClient http(server_);
    std::string token;
    if (!userId.empty()) {
      // A wrong password answers 401 as an ended session does: the session is made current
      // first (refreshed if need be), so the request itself is sent once.
      Result<HttpClient::Response> me = SendAs(http, userId, "GET", "/v1/auth/me", "");
      if (!me) return completer.Fail(ServerAnswer::UNREACHABLE, ErrorCode::Unavailable);
      if (me->status != 200) return completer.Fail(ServerAnswer::FailureOf(*me));
      // Read from the store after SendAs, because that call may have replaced the token with a
      // refreshed one.
      if (auto session = store_.LoadSession(userId); session && *session)
        token = (*session)->accessToken;
    }
    Result<HttpClient::Response> response = http.Send(method, "/v1/auth/" + action, body, token);
    reach_.Note(response);
    if (!response) return completer.Fail(ServerAnswer::UNREACHABLE, ErrorCode::Unavailable);
    if (response->status != 200) return completer.Fail(ServerAnswer::FailureOf(*response));
    if (forgetOnSuccess) EndLocally(userId);
    completer.Succeed(response->body);
  });
  return task;
}

void SessionKeeper::Adopt(const ClientStore::Session& session) {
  std::optional<ClientStore::Session> previous;
  {
    MutexLock lock(mutex_);
    // Set aside so that it can be ended after the lock is released. Memory and store are both
    // switched under one lock, so two sign-ins cannot interleave between them.
    previous = std::move(current_);
    current_ = session;
    (void)store_.SaveSession(session);
    (void)store_.SetCurrentUser(session.user.userId);
  }
  // The earlier session ends on the server after the writes issued under it.
  if (previous && previous->refreshToken != session.refreshToken) hooks_.endOnServer(*previous);
  hooks_.changed(session.user);
}

void SessionKeeper::SignOut() {
  std::optional<ClientStore::Session> ended;
  {
    MutexLock lock(mutex_);
    if (!current_) return;
    ended = std::move(current_);
    // A moved-from optional still holds a value; without the reset current_ would go on counting
    // as signed in.
    current_.reset();
    (void)store_.SetCurrentUser("");
  }
  hooks_.endOnServer(*ended);
  hooks_.changed(std::nullopt);
}

// Signs out on this device only, without calling endOnServer. The user check keeps a late refusal
// for one user from signing out another who has signed in meanwhile.
void SessionKeeper::EndLocally(const std::string& userId) {
  {
    MutexLock lock(mutex_);
    if (!current_ || current_->user.userId != userId) return;
    current_.reset();
    (void)store_.SetCurrentUser("");
  }
  Log::Warning("The board session ended; signed out.");
  hooks_.changed(std::nullopt);
}

Result<ClientStore::Session> SessionKeeper::Refresh(HttpClient& http, const std::string& userId,
                                                    const std::string& usedToken) {
  // Held across the network call. If two requests were both refused with token T1, the first
  // stores T2; the second then gets the lock, sees that the stored token differs from T1 and
  // returns T2 without asking the server again.
  MutexLock refreshing(refreshMutex_);
  Result<std::optional<ClientStore::Session>> stored = store_.LoadSession(userId);
  if (!stored) return stored.error();
  if (!*stored) return Error{BoardMessages::SESSION_ENDED, ErrorCode::Unauthenticated};
  if ((*stored)->accessToken != usedToken) return **stored;  // refreshed meanwhile
  Json body = Json::MakeObject();
  body.Set("refreshToken", (*stored)->refreshToken);
  Result<HttpClient::Response> response = http.Send("POST", "/v1/auth/refresh", body.Dump());
  if (ServerAnswer::Retryable(response))
    return Error{ServerAnswer::UNREACHABLE, ErrorCode::Unavailable};
  if (response->status != 200) {
    Error refused = ServerAnswer::FailureOf(*response);
    // Only Unauthenticated signs the user out; after other failures the stored session stays as it
    // was.
    if (refused.code != ErrorCode::Unauthenticated) return refused;  // the session may live on
    EndLocally(userId);
    (void)store_.ForgetUnusedSessions();
    return refused;
  }
  Result<ClientStore::Session> session = ServerAnswer::ParseSession(response->body);
  if (!session) return session.error();
  (void)store_.SaveSession(*session);
  {
    MutexLock lock(mutex_);
    // The new tokens are stored in any case, but current_ takes them only if the same user is
    // still signed in; another user may have signed in during the request.
    if (current_ && current_->user.userId == userId) current_ = *session;
  }
  return session;
}

void SessionKeeper::RefreshCurrent() {
  std::string userId, token;
  {
    // Id and token are copied and the lock is released before Refresh, which takes refreshMutex_
    // first and mutex_ later; holding mutex_ here would reverse that order.
    MutexLock lock(mutex_);
    if (!current_) return;
    userId = current_->user.userId;
    token = current_->accessToken;
  }
  HttpClient http(server_);
  (void)Refresh(http, userId, token);
}

Result<HttpClient::Response> SessionKeeper::SendAs(HttpClient& http, const std::string& userId,
                                                   const std::string& method,
                                                   const std::string& target,
                                                   const std::string& body) {
  std::string token;
  if (!userId.empty()) {
    Result<std::optional<ClientStore::Session>> session = store_.LoadSession(userId);
    if (session && *session) token = (*session)->accessToken;
  }
  Result<HttpClient::Response> response = http.Send(method, target, body, token);
  reach_.Note(response);
  // A 401 to a request sent without a token has no session behind it to refresh, so it goes back
  // as it is.
  if (!response || response->status != 401 || token.empty()) return response;
  Result<ClientStore::Session> refreshed = Refresh(http, userId, token);
  if (!refreshed) {
    // Returned as a missing answer rather than the 401, so that ServerAnswer::Retryable tells the
    // caller to try later instead of taking the request as refused.
    if (refreshed.code() == ErrorCode::Unavailable)
      return Error{ServerAnswer::UNREACHABLE, ErrorCode::Unavailable};
    return response;
  }
  // Sent again just once; a second 401 goes to the caller.
  response = http.Send(method, target, body, refreshed->accessToken);
  reach_.Note(response);
  return response;
}

}  // namespace gh
