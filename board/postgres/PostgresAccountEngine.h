// PostgresAccountEngine: accounts, sessions and throttling in a PostgreSQL database, shared by
// every server process on it, so a session made by one process is good on all and failures
// count wherever they happen. Each call is one statement (atomic on its own) or one transaction:
// a refresh takes the old token, adds the next session and ends a reused token's family in one
// transaction, so of racing processes one gets the token and the other's revocation sees the
// winner's new session; throttle rows are locked (in key order) from read to write. The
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

  struct Connection;  // pqxx stays in the .cpp
  // Internal: use Open.
  PostgresAccountEngine(std::string url, std::unique_ptr<Connection> connection);

 private:
  // Runs work on the connection, each statement on its own (transactional: in one transaction,
  // committed when work returns).
  template <class T, bool transactional = false, class Work>
  Result<T> Run(Work&& work);

  std::string url_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace gh
