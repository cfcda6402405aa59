// SqliteAccountEngine: accounts, sessions and throttling in one SQLite file (WAL,
// synchronous=FULL). The schema carries its version (user_version) and is brought up to date in
// place at Open; a file that cannot be used is reported with its path and left as it is.
//
// Threads: as AccountEngine (one thread at a time).
#pragma once

#include <memory>
#include <string>

#include "board/AccountEngine.h"
#include "board/SqliteConnection.h"

namespace gh {

class SqliteAccountEngine : public AccountEngine {
 public:
  static Result<std::unique_ptr<SqliteAccountEngine>> Open(const std::string& path,
                                                          int busyTimeoutMs);

  Result<std::optional<Account>> FindAccount(const std::string& emailKey) override;
  Result<bool> AddAccount(const BoardUser& user, const std::string& emailKey,
                          const std::string& passwordHash) override;
  Status SetPasswordHash(const std::string& userId, const std::string& passwordHash) override;
  Status AddSession(const std::string& accessHash, const std::string& refreshHash,
                    const std::string& userId, const std::string& family,
                    int64_t accessExpiresAtMs, int64_t refreshExpiresAtMs) override;
  Result<std::optional<SessionRow>> FindSession(const std::string& accessHash) override;
  Result<std::optional<SessionRow>> TakeRefresh(const std::string& refreshHash) override;
  Result<bool> EndFamilyOfUsed(const std::string& refreshHash, int64_t nowMs) override;
  Status EndSession(const std::string& tokenHash) override;
  Result<int64_t> BlockedUntil(const std::string& key) override;
  Result<int64_t> CountFailure(const std::string& key, int64_t nowMs,
                               int64_t forgetAfterMs) override;
  Status SetBlockedUntil(const std::string& key, int64_t untilMs) override;
  Status ClearFailures(const std::string& key) override;

  // Internal: use Open.
  explicit SqliteAccountEngine(std::unique_ptr<SqliteConnection> db) : db_(std::move(db)) {}

 private:
  Result<std::optional<SessionRow>> FindBy(const char* sql, const std::string& hash);

  std::unique_ptr<SqliteConnection> db_;
};

}  // namespace gh
