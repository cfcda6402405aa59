// AccountEngine: where AccountStore keeps accounts, sessions and sign-in throttling: an SQLite
// file (SqliteAccountEngine) or a PostgreSQL database shared by several server processes
// (PostgresAccountEngine). AccountStore holds the rules (hashing, token making, waits); an
// engine only stores and finds rows, each call one atomic step, every value a bound parameter.
//
// Failures are Results; nothing throws. Not thread-safe: one thread at a time (AccountStore
// holds a lock around it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/BoardUser.h"
#include "platform/core/Result.h"

namespace gh {

class AccountEngine {
 public:
  struct Account {
    BoardUser user;
    std::string passwordHash;
  };
  struct SessionRow {
    BoardUser user;
    int64_t expiresAtMs = 0;  // of the token it was found by
    std::string family;       // the sign-in the session grew from, through refreshes
  };

  virtual ~AccountEngine() = default;

  // The account whose normalized e-mail address is emailKey, if any.
  virtual Result<std::optional<Account>> FindAccount(const std::string& emailKey) = 0;
  // Adds the account; false (and nothing added) when emailKey is taken, also by a concurrent
  // creation in another process.
  virtual Result<bool> AddAccount(const BoardUser& user, const std::string& emailKey,
                                  const std::string& passwordHash) = 0;
  virtual Status SetPasswordHash(const std::string& userId, const std::string& passwordHash) = 0;

  virtual Status AddSession(const std::string& accessHash, const std::string& refreshHash,
                            const std::string& userId, const std::string& family,
                            int64_t accessExpiresAtMs, int64_t refreshExpiresAtMs) = 0;
  // The session whose access token hashes to accessHash, with the access token's expiry.
  virtual Result<std::optional<SessionRow>> FindSession(const std::string& accessHash) = 0;
  // A refresh in one atomic step (one transaction, also against other processes): when
  // refreshHash is of a live session's unexpired refresh token, that session is removed, the
  // hash kept as used (with the session's family) until the token would have expired, and the
  // next session of the same family added with the given new hashes and expiries: Rotated, with
  // the old session's row. When refreshHash was already used (and has not expired at nowMs),
  // every session of its family ends: Reused. A session whose refresh token has expired is
  // removed: Expired. Otherwise Unknown. Used tokens expired at nowMs are forgotten.
  // endedAccessHashes lists the access hashes of every session that ended.
  enum class RefreshOutcome { Rotated, Reused, Expired, Unknown };
  struct Rotation {
    RefreshOutcome outcome = RefreshOutcome::Unknown;
    SessionRow old;  // when Rotated
    std::vector<std::string> endedAccessHashes;
  };
  struct NextSession {
    std::string accessHash;
    std::string refreshHash;
    int64_t accessExpiresAtMs = 0;
    int64_t refreshExpiresAtMs = 0;
  };
  virtual Result<Rotation> RotateRefresh(const std::string& refreshHash, const NextSession& next,
                                         int64_t nowMs) = 0;
  // Removes the session that either token hashes to and gives its access hash (none when there
  // was no such session).
  virtual Result<std::optional<std::string>> EndSession(const std::string& tokenHash) = 0;
  // Removes every session of the user except the one whose access hash is keepAccessHash
  // (empty: all of them) and gives their access hashes.
  virtual Result<std::vector<std::string>> EndSessionsOf(const std::string& userId,
                                                         const std::string& keepAccessHash) = 0;
  // Removes the account with every session of it (and gives their access hashes); nothing
  // when there is no such account.
  virtual Result<std::vector<std::string>> RemoveAccount(const std::string& userId) = 0;
  // Which of the access hashes belong to sessions whose access token is unexpired at nowMs, in
  // the same order.
  virtual Result<std::vector<bool>> SessionsLive(const std::vector<std::string>& accessHashes,
                                                 int64_t nowMs) = 0;

  // Sign-in throttling, by key. A row never seen (or removed) reads as all zero.
  struct ThrottleRow {
    int64_t failures = 0;
    int64_t lastFailureMs = 0;
    int64_t blockedUntilMs = 0;
  };
  // In one atomic step (one transaction; the rows are locked against other processes until it
  // ends): reads the rows of keys, lets change edit them, and stores them when change returns
  // true (a row left with no failures is removed). When forgetBeforeMs is not 0, also forgets every
  // row whose last failure is older than that and whose wait is over by then.
  virtual Status ChangeThrottles(const std::vector<std::string>& keys, int64_t forgetBeforeMs,
                                 const std::function<bool(std::vector<ThrottleRow>&)>& change) = 0;
};

}  // namespace gh
