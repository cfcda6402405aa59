// AccountEngine: where AccountStore keeps accounts, sessions and sign-in throttling: an SQLite
// file (SqliteAccountEngine) or a PostgreSQL database shared by several server processes
// (PostgresAccountEngine). AccountStore holds the rules (hashing, token making, waits); an
// engine only stores and finds rows, each call one atomic step, every value a bound parameter.
//
// Failures are Results; nothing throws. Not thread-safe: one thread at a time (AccountStore
// holds a lock around it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  // Removes the session whose refresh token hashes to refreshHash and gives it, with the refresh
  // token's expiry: of two processes taking the same token, one gets it. The hash is kept as
  // used (with the session's family) until the token would have expired.
  virtual Result<std::optional<SessionRow>> TakeRefresh(const std::string& refreshHash) = 0;
  // When refreshHash is of a refresh token already used (and not yet expired at nowMs), ends
  // every session of its family and gives true. Also forgets used tokens expired at nowMs.
  virtual Result<bool> EndFamilyOfUsed(const std::string& refreshHash, int64_t nowMs) = 0;
  // Removes the session that either token hashes to (nothing when none).
  virtual Status EndSession(const std::string& tokenHash) = 0;

  // Throttling, by key ("account:...", "source:..."). BlockedUntil is 0 for a key never seen.
  virtual Result<int64_t> BlockedUntil(const std::string& key) = 0;
  // Counts one more failure at nowMs (the count restarts when the last failure is forgetAfterMs
  // old or older) and gives the new count.
  virtual Result<int64_t> CountFailure(const std::string& key, int64_t nowMs,
                                       int64_t forgetAfterMs) = 0;
  virtual Status SetBlockedUntil(const std::string& key, int64_t untilMs) = 0;
  virtual Status ClearFailures(const std::string& key) = 0;
};

}  // namespace gh
