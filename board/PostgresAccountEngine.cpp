/*
 * Keeps accounts, sessions and failure counts in PostgreSQL through one connection. Open connects,
 * brings the schema up to date and prepares the statements; after that each operation passes a
 * lambda to Run, which makes sure of the connection, runs the lambda and turns exceptions into an
 * Error. Prepared statements belong to a connection, so whatever opens one must also call
 * PrepareStatements. Finding nothing is an ordinary result here (an empty optional, false or 0),
 * apart from a failure.
 */
#include "board/PostgresAccountEngine.h"

#include <pqxx/pqxx>

#include "board/PostgresFailure.h"
#include "board/PostgresUrl.h"

namespace gh {
namespace {

// Key of the advisory lock that Open takes. Processes sharing a database must agree on it, or two
// of them could upgrade at the same time.
constexpr int64_t UPGRADE_LOCK = 0x6768616363;  // "ghacc"

// UPGRADES[n - 1] takes the schema from version n - 1 to n. A step is not run again on a database
// that has passed it, so change the schema by appending a step; editing an old one would make new
// databases differ from existing ones. The second step gives each session already there its own
// refresh_hash as family, which is unique, so each starts as a family of one.
constexpr const char* UPGRADES[] = {
    R"sql(
CREATE TABLE users(
  id text PRIMARY KEY,
  email text NOT NULL,
  email_key text NOT NULL UNIQUE,
  password_hash text NOT NULL,
  created_ms bigint NOT NULL
);
CREATE TABLE sessions(
  access_hash bytea PRIMARY KEY,
  refresh_hash bytea NOT NULL UNIQUE,
  user_id text NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  access_expires_ms bigint NOT NULL,
  refresh_expires_ms bigint NOT NULL
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE throttle(
  key text PRIMARY KEY,
  failures bigint NOT NULL,
  last_failure_ms bigint NOT NULL,
  blocked_until_ms bigint NOT NULL
);
)sql",
    // Sessions remember the sign-in they grew from; used refresh tokens are kept until expiry.
    R"sql(
ALTER TABLE sessions ADD COLUMN family bytea NOT NULL DEFAULT '\x'::bytea;
UPDATE sessions SET family = refresh_hash;
CREATE INDEX sessions_by_family ON sessions(family);
CREATE TABLE used_refresh(
  refresh_hash bytea PRIMARY KEY,
  family bytea NOT NULL,
  expires_ms bigint NOT NULL
);
)sql",
};
// The version is the number of steps, so it grows when one is appended.
constexpr int LATEST_VERSION = sizeof UPGRADES / sizeof UPGRADES[0];

// Wraps bytes for a bytea parameter. A plain std::string would be sent as text, where zero bytes
// and backslashes do not come through unchanged.
pqxx::binarystring Bytes(const std::string& bytes) {
  return pqxx::binarystring(bytes.data(), bytes.size());
}

Error Failed(const std::string& url, const std::exception& failure) {
  return PostgresError("Accounts database", url, failure);
}

// Names and parameter order must match the exec_prepared calls below, and find_session and
// take_refresh must return their columns in the order SessionOf reads.
void PrepareStatements(pqxx::connection& connection) {
  // In take_refresh and end_family the WITH parts that change rows run to completion even where
  // the final SELECT does not read them, and the whole is one atomic statement. In count_failure a
  // conflict leaves blocked_until_ms alone, so a further failure does not lift a block.
  const std::pair<const char*, const char*> statements[] = {
      {"find_account",
       "SELECT id, email, password_hash, created_ms FROM users WHERE email_key = $1"},
      {"add_account",
       "INSERT INTO users(id, email, email_key, password_hash, created_ms) "
       "VALUES($1, $2, $3, $4, $5) ON CONFLICT(email_key) DO NOTHING RETURNING id"},
      {"set_hash", "UPDATE users SET password_hash = $1 WHERE id = $2"},
      {"add_session",
       "INSERT INTO sessions(access_hash, refresh_hash, user_id, access_expires_ms, "
       "refresh_expires_ms, family) VALUES($1, $2, $3, $4, $5, $6)"},
      {"find_session",
       "SELECT u.id, u.email, u.created_ms, s.access_expires_ms, s.family FROM sessions s "
       "JOIN users u ON u.id = s.user_id WHERE s.access_hash = $1"},
      {"take_refresh",
       "WITH taken AS (DELETE FROM sessions s USING users u "
       "WHERE s.refresh_hash = $1 AND u.id = s.user_id "
       "RETURNING u.id, u.email, u.created_ms, s.refresh_expires_ms, s.family, s.refresh_hash), "
       "kept AS (INSERT INTO used_refresh(refresh_hash, family, expires_ms) "
       "SELECT refresh_hash, family, refresh_expires_ms FROM taken ON CONFLICT DO NOTHING) "
       "SELECT id, email, created_ms, refresh_expires_ms, family FROM taken"},
      {"forget_used", "DELETE FROM used_refresh WHERE expires_ms <= $1"},
      {"end_family",
       "WITH used AS (SELECT family FROM used_refresh WHERE refresh_hash = $1), "
       "ended AS (DELETE FROM sessions WHERE family IN (SELECT family FROM used)) "
       "SELECT count(*) FROM used"},
      {"end_session", "DELETE FROM sessions WHERE access_hash = $1 OR refresh_hash = $1"},
      {"blocked_until", "SELECT blocked_until_ms FROM throttle WHERE key = $1"},
      {"count_failure",
       "INSERT INTO throttle(key, failures, last_failure_ms, blocked_until_ms) "
       "VALUES($1, 1, $2, 0) ON CONFLICT(key) DO UPDATE SET "
       "failures = CASE WHEN $2 - throttle.last_failure_ms < $3 THEN throttle.failures + 1 "
       "ELSE 1 END, last_failure_ms = $2 RETURNING failures"},
      {"set_blocked", "UPDATE throttle SET blocked_until_ms = $2 WHERE key = $1"},
      {"clear_failures", "DELETE FROM throttle WHERE key = $1"},
  };
  for (const auto& [name, sql] : statements) connection.prepare(name, sql);
}

// Reads id, email, created_ms, expiry and family by position. The expiry is the access token's
// from find_session and the refresh token's from take_refresh.
AccountEngine::SessionRow SessionOf(const pqxx::row& row) {
  // Decodes the bytea; reading the column as a string would give its escaped text form.
  pqxx::binarystring family(row[4]);
  return AccountEngine::SessionRow{
      BoardUser{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<int64_t>()},
      row[3].as<int64_t>(), family.str()};
}

}  // namespace

// The inner pointer is null after Run drops a broken connection, until a later Run opens another.
struct PostgresAccountEngine::Connection {
  std::unique_ptr<pqxx::connection> connection;
};

PostgresAccountEngine::PostgresAccountEngine(std::string url,
                                             std::unique_ptr<Connection> connection)
    : url_(std::move(url)), connection_(std::move(connection)) {}

PostgresAccountEngine::~PostgresAccountEngine() {
  try {
    // Closed inside the try, since an exception leaving a destructor would end the process.
    connection_->connection.reset();
  } catch (const std::exception&) {
    // The connection is gone already.
  }
}

Result<std::unique_ptr<PostgresAccountEngine>> PostgresAccountEngine::Open(const std::string& url) {
  auto connection = std::make_unique<Connection>();
  try {
    connection->connection = std::make_unique<pqxx::connection>(url);
    // One transaction spans the upgrade. PostgreSQL rolls back table changes too, so a step that
    // throws, or the early return below, leaves tables and version as they were.
    pqxx::work upgrade(*connection->connection);
    // Taken before the version is read: a second process waits here until the first commits, then
    // reads the new version and has nothing to run. The lock ends with the transaction.
    upgrade.exec_params("SELECT pg_advisory_xact_lock($1)", UPGRADE_LOCK);
    upgrade.exec("CREATE TABLE IF NOT EXISTS account_schema(version integer NOT NULL)");
    pqxx::result found = upgrade.exec("SELECT version FROM account_schema");
    const int current = found.empty() ? 0 : found[0][0].as<int>();
    if (current > LATEST_VERSION) {
      return Error{"The accounts database " + PostgresUrl::Redacted(url) +
                   " was made by a newer ghosthunt. It was left as it is."};
    }
    // From version 1 this runs UPGRADES[1] alone; from 0 it runs the list from its start.
    for (int next = current + 1; next <= LATEST_VERSION; ++next) upgrade.exec(UPGRADES[next - 1]);
    // A new version table has no row for an UPDATE to change, so the first one is inserted.
    if (found.empty()) {
      upgrade.exec_params("INSERT INTO account_schema(version) VALUES($1)", LATEST_VERSION);
    } else if (current < LATEST_VERSION) {
      upgrade.exec_params("UPDATE account_schema SET version = $1", LATEST_VERSION);
    }
    upgrade.commit();
    PrepareStatements(*connection->connection);
  } catch (const std::exception& failure) {
    return Failed(url, failure);
  }
  return std::make_unique<PostgresAccountEngine>(url, std::move(connection));
}

// Runs work on a usable connection and returns its value, or an Error if something throws. It does
// not retry.
template <class T, class Work>
Result<T> PostgresAccountEngine::Run(Work&& work) {
  std::unique_ptr<pqxx::connection>& connection = connection_->connection;
  try {
    // A connection the server closed while it was idle (a restart) is opened again before use.
    if (!connection || !IdleConnectionUsable(*connection)) {
      // Closed first; the assignment alone would open the new connection while still holding the
      // old one.
      connection.reset();
      connection = std::make_unique<pqxx::connection>(url_);
      PrepareStatements(*connection);
    }
    // Statements take effect one by one with no commit, so work that runs two of them is not
    // atomic as a whole.
    pqxx::nontransaction single(*connection);
    return work(single);
  } catch (const pqxx::broken_connection& failure) {
    // Dropped so that the next call reconnects. The statement may have taken effect before the
    // connection broke, so the caller cannot assume that nothing changed.
    connection.reset();
    return Failed(url_, failure);
  } catch (const std::exception& failure) {
    return Failed(url_, failure);
  }
}

Result<std::optional<AccountEngine::Account>> PostgresAccountEngine::FindAccount(
    const std::string& emailKey) {
  return Run<std::optional<Account>>([&](pqxx::transaction_base& t) {
    pqxx::result rows = t.exec_prepared("find_account", emailKey);
    if (rows.empty()) return std::optional<Account>();
    const pqxx::row row = rows[0];
    // created_ms is column 3 here, after the password hash, unlike in SessionOf.
    return std::optional<Account>(
        Account{BoardUser{row[0].as<std::string>(), row[1].as<std::string>(), row[3].as<int64_t>()},
                row[2].as<std::string>()});
  });
}

Result<bool> PostgresAccountEngine::AddAccount(const BoardUser& user, const std::string& emailKey,
                                               const std::string& passwordHash) {
  return Run<bool>([&](pqxx::transaction_base& t) {
    // A taken email_key inserts nothing and returns no row, which gives false. A duplicate id is
    // not covered by the ON CONFLICT and comes back as an error.
    return !t.exec_prepared("add_account", user.userId, user.email, emailKey, passwordHash,
                            user.createdAtMs)
                .empty();
  });
}

Status PostgresAccountEngine::SetPasswordHash(const std::string& userId,
                                              const std::string& passwordHash) {
  return Run<Done>([&](pqxx::transaction_base& t) {
    // An unknown userId changes no row and is still Ok.
    t.exec_prepared("set_hash", passwordHash, userId);
    return Done{};
  });
}

Status PostgresAccountEngine::AddSession(const std::string& accessHash,
                                         const std::string& refreshHash, const std::string& userId,
                                         const std::string& family, int64_t accessExpiresAtMs,
                                         int64_t refreshExpiresAtMs) {
  return Run<Done>([&](pqxx::transaction_base& t) {
    t.exec_prepared("add_session", Bytes(accessHash), Bytes(refreshHash), userId, accessExpiresAtMs,
                    refreshExpiresAtMs, Bytes(family));
    return Done{};
  });
}

Result<std::optional<AccountEngine::SessionRow>> PostgresAccountEngine::FindSession(
    const std::string& accessHash) {
  return Run<std::optional<SessionRow>>([&](pqxx::transaction_base& t) {
    // Expiry is not compared here, so a session past its time is found too; the caller must check
    // the time in the row.
    pqxx::result rows = t.exec_prepared("find_session", Bytes(accessHash));
    if (rows.empty()) return std::optional<SessionRow>();
    return std::optional<SessionRow>(SessionOf(rows[0]));
  });
}

Result<std::optional<AccountEngine::SessionRow>> PostgresAccountEngine::TakeRefresh(
    const std::string& refreshHash) {
  return Run<std::optional<SessionRow>>([&](pqxx::transaction_base& t) {
    // Deletes the session, so its access token stops working as well. An expired token is also
    // used up, and its hash goes to used_refresh for EndFamilyOfUsed to find.
    pqxx::result rows = t.exec_prepared("take_refresh", Bytes(refreshHash));
    if (rows.empty()) return std::optional<SessionRow>();
    return std::optional<SessionRow>(SessionOf(rows[0]));
  });
}

Result<bool> PostgresAccountEngine::EndFamilyOfUsed(const std::string& refreshHash,
                                                    int64_t nowMs) {
  return Run<bool>([&](pqxx::transaction_base& t) {
    // Runs first, so a token that expires at nowMs or earlier is forgotten and ends nothing.
    t.exec_prepared("forget_used", nowMs);
    pqxx::result rows = t.exec_prepared("end_family", Bytes(refreshHash));
    // Counts the used token, not the sessions deleted: true even when its family had none left.
    return rows[0][0].as<int64_t>() > 0;
  });
}

Status PostgresAccountEngine::EndSession(const std::string& tokenHash) {
  return Run<Done>([&](pqxx::transaction_base& t) {
    // Matches either token of a session; a hash that matches none is still Ok.
    t.exec_prepared("end_session", Bytes(tokenHash));
    return Done{};
  });
}

Result<int64_t> PostgresAccountEngine::BlockedUntil(const std::string& key) {
  return Run<int64_t>([&](pqxx::transaction_base& t) {
    pqxx::result rows = t.exec_prepared("blocked_until", key);
    return rows.empty() ? int64_t{0} : rows[0][0].as<int64_t>();
  });
}

Result<int64_t> PostgresAccountEngine::CountFailure(const std::string& key, int64_t nowMs,
                                                    int64_t forgetAfterMs) {
  return Run<int64_t>([&](pqxx::transaction_base& t) {
    // With forgetAfterMs 60000, a failure 59999 ms after the last adds one, and at 60000 the count
    // restarts at 1. Insert or update, one row comes back, as exec_prepared1 requires.
    return t.exec_prepared1("count_failure", key, nowMs, forgetAfterMs)[0].as<int64_t>();
  });
}

Status PostgresAccountEngine::SetBlockedUntil(const std::string& key, int64_t untilMs) {
  return Run<Done>([&](pqxx::transaction_base& t) {
    // Updates only: without a row from CountFailure for this key, no block is stored and the
    // result is still Ok.
    t.exec_prepared("set_blocked", key, untilMs);
    return Done{};
  });
}

Status PostgresAccountEngine::ClearFailures(const std::string& key) {
  return Run<Done>([&](pqxx::transaction_base& t) {
    // The row holds the block as well, so this lifts it.
    t.exec_prepared("clear_failures", key);
    return Done{};
  });
}

}  // namespace gh
