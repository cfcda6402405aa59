// PostgresAccountEngine: accounts, sessions and throttling in a PostgreSQL database, shared by
// every server process on it, so a session made by one process is good on all and failures
// count wherever they happen. Each call is one statement (atomic on its own); taking a refresh
// token is one DELETE ... RETURNING, so a token is used once even by racing processes. The
// schema carries its version (table account_schema) and is brought up to date at Open. A lost
// connection fails the call in progress and is opened again by the next. The connection
// string's password never appears in messages.
//
// Threads: as AccountEngine (one thread at a time).
#pragma once

#include <memory>
#include <string>

#include "board/AccountEngine.h"

namespace gh {

class PostgresAccountEngine : public AccountEngine {
 public:
  static Result<std::unique_ptr<PostgresAccountEngine>> Open(const std::string& url);
  ~PostgresAccountEngine() override;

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

  struct Connection;  // pqxx stays in the .cpp
  // Internal: use Open.
  PostgresAccountEngine(std::string url, std::unique_ptr<Connection> connection);

 private:
  template <class T, class Work>
  Result<T> Run(Work&& work);

  std::string url_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace gh
