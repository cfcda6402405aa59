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
  Result<Rotation> RotateRefresh(const std::string& refreshHash, const NextSession& next,
                                 int64_t nowMs) override;
  Result<std::optional<std::string>> EndSession(const std::string& tokenHash) override;
  Result<std::vector<std::string>> EndSessionsOf(const std::string& userId,
                                                 const std::string& keepAccessHash) override;
  Result<std::vector<std::string>> RemoveAccount(const std::string& userId) override;
  Result<std::vector<bool>> SessionsLive(const std::vector<std::string>& accessHashes,
                                         int64_t nowMs) override;
  Status ChangeThrottles(const std::vector<std::string>& keys, int64_t forgetBeforeMs,
                         const std::function<bool(std::vector<ThrottleRow>&)>& change) override;

  // Internal: use Open.
  explicit SqliteAccountEngine(std::unique_ptr<SqliteConnection> db) : db_(std::move(db)) {}

 private:
  Result<std::optional<SessionRow>> FindBy(const char* sql, const std::string& hash);
  // Runs work inside BEGIN IMMEDIATE ... COMMIT (ROLLBACK when it fails).
  template <class T, class Work>
  Result<T> InTransaction(Work&& work);
  Result<Rotation> Rotate(const std::string& refreshHash, const NextSession& next, int64_t nowMs);
  Status StoreThrottles(const std::vector<std::string>& keys, int64_t forgetBeforeMs,
                        const std::function<bool(std::vector<ThrottleRow>&)>& change);

  std::unique_ptr<SqliteConnection> db_;
};

}  // namespace gh
