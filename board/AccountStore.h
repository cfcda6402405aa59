// AccountStore: the board's e-mail and password accounts and their sessions, kept by the engine
// it is opened on (AccountEngine): one SQLite file, or a PostgreSQL database shared by several
// server processes (sessions and throttling are then shared by every process on it).
//
// - Passwords are kept only as Argon2id hashes (libsodium's crypto_pwhash_str, with a random
//   salt per hash). The default cost is libsodium's "interactive" limits (2 passes, 64 MiB),
//   above the OWASP minimum (19 MiB, 2 passes); tests may lower it through Options. A stored hash
//   made with another cost is replaced at the next successful sign-in.
// - User ids are 28 random letters and digits: opaque, never derived from the e-mail address.
// - A session is an access token (short-lived) and a refresh token (long-lived), each 32 random
//   bytes in URL-safe base64. Only their BLAKE2b hashes are stored. Refresh gives new tokens and
//   retires the old ones; sign-out ends the session.
// - Failed sign-ins are counted per account and source together, per source, and per account.
//   Past a few free failures (a typo or two), each further one makes that account-and-source
//   pair wait, 1 s doubling to at most 15 minutes; a source failing on many accounts waits the
//   same way. An account is slowed for every source, and then only by up to a minute, only
//   far past what typing makes (accountSlowAfterFailures), and never for a source that has not
//   failed on it: a stranger who knows an address cannot lock its owner out. Counts are
//   forgotten an hour after the last failure; a success clears the pair's and the account's.
//   An attempt is counted when it is taken, before the password is checked, so concurrent
//   guesses cannot slip past the count; the count and wait are one atomic step of the engine
//   (one transaction, also across processes).
//
// Messages are meant to be shown as they are. All functions may be called from any thread;
// password hashing runs outside the store's lock on the store's own hashing threads
// (PasswordHasher), so sign-ins proceed side by side and a flood of them is refused rather than
// queued without bound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/AccountEngine.h"
#include "board/PasswordHasher.h"
#include "platform/board/BoardMessages.h"
#include "platform/board/BoardUser.h"
#include "platform/core/Result.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class AccountStore {
 public:
  struct Options {
    // Argon2id cost: passes and memory in bytes.
    uint64_t hashPasses = 2;
    size_t hashMemoryBytes = 64u << 20;
    // Hashes run at once (each takes hashMemoryBytes) and more that may wait (PasswordHasher);
    // past both, sign-ups and sign-ins fail at once with PasswordHasher::BUSY (Unavailable).
    unsigned hashThreads = 2;
    size_t hashQueue = 64;
    int64_t accessTokenLifetimeMs = 60 * 60 * 1000;               // one hour
    int64_t refreshTokenLifetimeMs = 30LL * 24 * 60 * 60 * 1000;  // thirty days
    int freeFailuresPerAccountAndSource = 5;
    int freeFailuresPerSource = 20;
    // NIST SP 800-63B allows up to 100 consecutive failures on an account.
    int accountSlowAfterFailures = 100;
    // Milliseconds since 1970 UTC; the system clock when empty. Tests pass their own clock.
    std::function<int64_t()> nowMs;
  };

  struct Session {
    BoardUser user;
    std::string accessToken;
    std::string refreshToken;
    int64_t accessExpiresAtMs = 0;
  };

  static constexpr const char* INVALID_EMAIL = "That e-mail address is not valid.";
  static constexpr const char* SHORT_PASSWORD = "Passwords need at least 8 characters.";
  static constexpr const char* LONG_PASSWORD = "Passwords can have at most 1000 characters.";
  static constexpr const char* EMAIL_TAKEN = "An account with that e-mail address already exists.";
  static constexpr const char* WRONG_CREDENTIALS = "Wrong e-mail address or password.";
  static constexpr const char* TOO_MANY_ATTEMPTS = "Too many attempts. Try again in a few minutes.";
  static constexpr const char* SESSION_ENDED = BoardMessages::SESSION_ENDED;

  // Opens the store on engine (an engine just opened, its schema up to date). Fails when the
  // password library cannot start.
  static Result<std::unique_ptr<AccountStore>> Open(std::unique_ptr<AccountEngine> engine,
                                                    Options options);

  // Creates an account and a session for it. Fails with PasswordHasher::BUSY while the hashing
  // is full; retryAfterMs, when given, is then set to about how long to wait.
  Result<Session> CreateAccount(const std::string& email, const std::string& password,
                                int64_t* retryAfterMs = nullptr) GH_EXCLUDES(mutex_);
  // source names where the attempt came from, for throttling ("local" for this device). Fails
  // with TOO_MANY_ATTEMPTS while the attempt has to wait, or PasswordHasher::BUSY while the
  // hashing is full (the attempt then counts for nothing); retryAfterMs, when given, is then
  // set to how long.
  Result<Session> SignIn(const std::string& email, const std::string& password,
                         const std::string& source, int64_t* retryAfterMs = nullptr)
      GH_EXCLUDES(mutex_);
  // The user of a valid, unexpired access token; SESSION_ENDED otherwise.
  Result<BoardUser> Authenticate(const std::string& accessToken) GH_EXCLUDES(mutex_);
  // New tokens for a valid, unexpired refresh token (the old pair stops working). A refresh
  // token presented again after it was used ends every session grown from the same sign-in,
  // since one of the two presenters has stolen it.
  Result<Session> Refresh(const std::string& refreshToken) GH_EXCLUDES(mutex_);
  // Ends the session that the access or refresh token belongs to (nothing when none).
  Status SignOut(const std::string& token) GH_EXCLUDES(mutex_);

  // Account control, for the user of a valid access token. The current password is checked
  // as a sign-in from source is (the same throttle: guessing it through these is as slow), so
  // they fail with WRONG_CREDENTIALS, TOO_MANY_ATTEMPTS or PasswordHasher::BUSY as SignIn does.
  //
  // Sets a new password (SHORT_PASSWORD, LONG_PASSWORD as for a new account) and ends every
  // other session of the account; the session of accessToken goes on.
  Status ChangePassword(const std::string& accessToken, const std::string& oldPassword,
                        const std::string& newPassword, const std::string& source)
      GH_EXCLUDES(mutex_);
  // Removes the account and every session of it; gives the user it was.
  Result<BoardUser> DeleteAccount(const std::string& accessToken, const std::string& password,
                                  const std::string& source) GH_EXCLUDES(mutex_);

  // Whether a password may be set: SHORT_PASSWORD or LONG_PASSWORD (Invalid) when not.
  static Status CheckNewPassword(const std::string& password);

  // Sets a new password for the user (the rules of a new account's password apply) and ends
  // every session of the account: for a reset proven another way (a mailed code).
  Status ResetPassword(const std::string& userId, const std::string& newPassword)
      GH_EXCLUDES(mutex_);

  // The account of an e-mail address (compared as accounts are), or none: for the owner's tools
  // (ghosthunt-server moderators), never answered to a client.
  Result<std::optional<BoardUser>> FindUser(const std::string& email) GH_EXCLUDES(mutex_);

  // The hash a token is stored and known by (also the key of the sessions-ended listener).
  static std::string TokenHash(const std::string& token);
  // Which of the access-token hashes belong to live, unexpired sessions, in the same order: one
  // lookup for many open streams.
  Result<std::vector<bool>> SessionsLive(const std::vector<std::string>& accessHashes)
      GH_EXCLUDES(mutex_);
  // Called with the access-token hashes of the sessions that a sign-out or a refresh (also a
  // reused one) ended, on the thread of that call, outside the store's lock. Set it before the
  // store is used from several threads.
  void OnSessionsEnded(std::function<void(const std::vector<std::string>&)> listener);

  // Internal: use Open.
  AccountStore(Options options, std::unique_ptr<AccountEngine> engine);
  ~AccountStore();

 private:
  int64_t Now() const;
  // family: the sign-in the session grows from (kept through refreshes); empty: a new one.
  Result<Session> StartSession(const BoardUser& user, std::string family = {})
      GH_REQUIRES(mutex_);
  // Takes a sign-in attempt for the three throttle keys (pair, source, account): fails with
  // TOO_MANY_ATTEMPTS, and the wait, when it has to wait; otherwise counts it as a failure.
  Status TakeAttempt(const std::string (&keys)[3], int64_t now, int64_t* retryAfterMs)
      GH_REQUIRES(mutex_);
  // After the right password: forgets the pair's and the account's failures and gives back the
  // source the attempt taken.
  void Succeeded(const std::string (&keys)[3]) GH_REQUIRES(mutex_);
  // An attempt taken but never checked: counts for nothing.
  void GiveBack(const std::string (&keys)[3]) GH_REQUIRES(mutex_);
  // Tells the listener, outside the lock.
  void SessionsEnded(const std::vector<std::string>& accessHashes) GH_EXCLUDES(mutex_);
  // Stores the new password's hash and ends the user's sessions but keepAccessHash's.
  Status SetPassword(const std::string& userId, const std::string& newPassword,
                     const std::string& keepAccessHash) GH_EXCLUDES(mutex_);
  std::string HashPassword(const std::string& password) const;

  Options options_;
  Mutex mutex_;
  // The engine is not safe for threads side by side: it is used only under mutex_.
  const std::unique_ptr<AccountEngine> engine_ GH_PT_GUARDED_BY(mutex_);
  std::unique_ptr<PasswordHasher> hasher_;  // safe for any thread; used outside the lock
  int64_t lastForgetMs_ GH_GUARDED_BY(mutex_) = 0;
  std::function<void(const std::vector<std::string>&)> sessionsEnded_;
  std::once_flag dummyOnce_;
  std::string dummyHash_;  // verified against for unknown addresses, so timing tells nothing
};

}  // namespace gh
