/*
 * Keeps accounts, sessions, used refresh tokens and throttle counters in PostgreSQL through
 * prepared statements. Open connects, upgrades the schema and prepares the statements before an
 * engine exists. The methods hand a lambda to Run, which reopens a lost connection, picks single
 * statements or one transaction, and turns exceptions into error results. Methods that end
 * sessions return the access hashes of the rows they deleted, so the caller learns which sessions
 * are gone.
 */
#include "board/postgres/PostgresAccountEngine.h"

#include <algorithm>
#include <pqxx/pqxx>
#include <unordered_set>

#include "board/postgres/PostgresFailure.h"
#include "board/postgres/PostgresSchema.h"
#include "board/postgres/PostgresUrl.h"

namespace gh {
namespace {

constexpr int64_t UPGRADE_LOCK = 0x6768616363;  // "ghacc"

// The order must stay, since later entries alter or index tables made by the first. In the second,
// the default lets a NOT NULL column be added to rows that already exist, and the UPDATE then
// gives each such session a family of its own, as refresh_hash is unique. Without it they would
// share one family, and one reused token could end them all.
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
    // Old throttle rows are forgotten by the age of their last failure.
    R"sql(
CREATE INDEX throttle_by_age ON throttle(last_failure_ms);
)sql",
};

// The strings hold raw bytes, which may include zeros or invalid text, so they travel as bytea
// with an explicit length and not as a text parameter.
pqxx::binarystring Bytes(const std::string& bytes) {
  return pqxx::binarystring(bytes.data(), bytes.size());
}

Error Failed(const std::string& url, const std::exception& failure) {
  return PostgresError("Accounts database", url, failure);
}

// Prepared statements belong to one connection, so this runs for every new one before its first
// exec_prepared. Parameters and result columns are matched by position: a change to a SELECT or
// RETURNING list must be carried into the code that reads row[0], row[1] and so on.
void PrepareStatements(pqxx::connection& connection) {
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
       "DELETE FROM sessions WHERE refresh_hash = $1 "
       "RETURNING user_id, refresh_expires_ms, family, access_hash"},
      {"keep_used",
       "INSERT INTO used_refresh(refresh_hash, family, expires_ms) VALUES($1, $2, $3) "
       "ON CONFLICT DO NOTHING"},
      {"find_user", "SELECT id, email, created_ms FROM users WHERE id = $1"},
      {"forget_used", "DELETE FROM used_refresh WHERE expires_ms <= $1"},
      {"end_family",
       "DELETE FROM sessions WHERE family IN "
       "(SELECT family FROM used_refresh WHERE refresh_hash = $1) RETURNING access_hash"},
      {"was_used", "SELECT 1 FROM used_refresh WHERE refresh_hash = $1"},
      {"end_session",
       "DELETE FROM sessions WHERE access_hash = $1 OR refresh_hash = $1 RETURNING access_hash"},
      {"end_sessions_of",
       "DELETE FROM sessions WHERE user_id = $1 AND access_hash <> $2 RETURNING access_hash"},
      {"remove_account", "DELETE FROM users WHERE id = $1"},
      {"sessions_live",
       "SELECT access_hash FROM sessions WHERE access_hash = ANY($1::bytea[]) "
       "AND access_expires_ms > $2"},
      {"forget_throttles",
       "DELETE FROM throttle WHERE last_failure_ms < $1 AND blocked_until_ms < $1"},
      {"make_throttle",
       "INSERT INTO throttle(key, failures, last_failure_ms, blocked_until_ms) "
       "VALUES($1, 0, 0, 0) ON CONFLICT DO NOTHING"},
      {"lock_throttle",
       "SELECT failures, last_failure_ms, blocked_until_ms FROM throttle WHERE key = $1 "
       "FOR UPDATE"},
      {"store_throttle",
       "UPDATE throttle SET failures = $2, last_failure_ms = $3, blocked_until_ms = $4 "
       "WHERE key = $1"},
      {"remove_throttle", "DELETE FROM throttle WHERE key = $1"},
  };
  for (const auto& [name, sql] : statements) connection.prepare(name, sql);
}

// Expects the column order of find_session: id, email, created_ms, access_expires_ms, family.
AccountEngine::SessionRow SessionOf(const pqxx::row& row) {
  pqxx::binarystring family(row[4]);
  return AccountEngine::SessionRow{
      BoardUser{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<int64_t>()},
      row[3].as<int64_t>(), family.str()};
}

}  // namespace

struct PostgresAccountEngine::Connection {
  std::unique_ptr<pqxx::connection> connection;
};

PostgresAccountEngine::PostgresAccountEngine(std::string url,
                                             std::unique_ptr<Connection> connection)
    : url_(std::move(url)), connection_(std::move(connection)) {}

PostgresAccountEngine::~PostgresAccountEngine() {
  try {
    connection_->connection.reset();
  } catch (const std::exception&) {
    // The connection is gone already.
  }
}

Result<std::unique_ptr<PostgresAccountEngine>> PostgresAccountEngine::Open(const std::string& url) {
  auto connection = std::make_unique<Connection>();
  try {
    connection->connection = std::make_unique<pqxx::connection>(url);
    // The upgrade comes before PrepareStatements because PostgreSQL resolves the tables and
    // columns of a statement when it is prepared.
    const PostgresSchema schema{UPGRADE_LOCK, "account_schema", UPGRADES};
    Status upgraded = schema.Upgrade(*connection->connection,
                                     "The accounts database " + PostgresUrl::Redacted(url));
    if (!upgraded) return upgraded.error();
    PrepareStatements(*connection->connection);
  } catch (const std::exception& failure) {
    return Failed(url, failure);
  }
  return std::make_unique<PostgresAccountEngine>(url, std::move(connection));
}

// A transactional lambda that returns an error or throws never reaches commit, and the
// transaction's destructor rolls everything back. Without the flag, a failing statement does not
// undo the ones before it.
template <class T, bool transactional, class Work>
Result<T> PostgresAccountEngine::Run(Work&& work) {
  std::unique_ptr<pqxx::connection>& connection = connection_->connection;
  try {
    // A connection the server closed while it was idle (a restart) is opened again before use.
    if (!connection || !IdleConnectionUsable(*connection)) {
      connection.reset();
      connection = std::make_unique<pqxx::connection>(url_);
      PrepareStatements(*connection);
    }
    if constexpr (transactional) {
      pqxx::work transaction(*connection);
      Result<T> result = work(static_cast<pqxx::transaction_base&>(transaction));
      // An outcome such as Expired or Reused is a successful result and is committed; only an
      // error result skips this.
      if (result) transaction.commit();
      return result;
    } else {
      pqxx::nontransaction single(*connection);
      return work(single);
    }
  } catch (const pqxx::broken_connection& failure) {
    // The work is not repeated, as a statement may have taken effect before the connection broke.
    // The null pointer makes the next call reconnect.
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
    return std::optional<Account>(
        Account{BoardUser{row[0].as<std::string>(), row[1].as<std::string>(), row[3].as<int64_t>()},
                row[2].as<std::string>()});
  });
}

Result<bool> PostgresAccountEngine::AddAccount(const BoardUser& user, const std::string& emailKey,
                                               const std::string& passwordHash) {
  // RETURNING yields a row only when the insert happened, so an email_key already in use gives
  // false without a separate check that another process could race. A duplicate id is not covered
  // by ON CONFLICT and comes back as an error.
  return Run<bool>([&](pqxx::transaction_base& t) {
    return !t.exec_prepared("add_account", user.userId, user.email, emailKey, passwordHash,
                            user.createdAtMs)
                .empty();
  });
}

Status PostgresAccountEngine::SetPasswordHash(const std::string& userId,
                                              const std::string& passwordHash) {
  return Run<Done>([&](pqxx::transaction_base& t) {
    // An unknown userId changes no row and still returns Done.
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
    // The query does not test expiry, so an expired session is returned too, with its
    // access_expires_ms for the caller to compare.
    pqxx::result rows = t.exec_prepared("find_session", Bytes(accessHash));
    if (rows.empty()) return std::optional<SessionRow>();
    return std::optional<SessionRow>(SessionOf(rows[0]));
  });
}

Result<AccountEngine::Rotation> PostgresAccountEngine::RotateRefresh(
    const std::string& refreshHash, const NextSession& next, int64_t nowMs) {
  // When two processes present the same token, the second DELETE waits for the first transaction.
  // After that commit it finds no row, but under PostgreSQL's default isolation its next
  // statements see the new used_refresh row and session, so it takes the reuse path below.
  return Run<Rotation, true>([&](pqxx::transaction_base& t) -> Result<Rotation> {
    Rotation rotation;
    // A used token stays known only until its own expiry: at nowMs 1000 a row with expires_ms 1000
    // is deleted and one with 1001 stays.
    t.exec_prepared("forget_used", nowMs);
    pqxx::result taken = t.exec_prepared("take_refresh", Bytes(refreshHash));
    if (!taken.empty()) {
      const pqxx::row row = taken[0];
      const std::string userId = row[0].as<std::string>();
      const int64_t expiresAtMs = row[1].as<int64_t>();
      const std::string family = pqxx::binarystring(row[2]).str();
      rotation.endedAccessHashes.push_back(pqxx::binarystring(row[3]).str());
      // The deletion is still committed, and the token is not entered in used_refresh, so
      // presenting it again counts as unknown, not as reuse.
      if (expiresAtMs <= nowMs) {
        rotation.outcome = RefreshOutcome::Expired;
        return rotation;
      }
      t.exec_prepared("keep_used", Bytes(refreshHash), Bytes(family), expiresAtMs);
      pqxx::result user = t.exec_prepared("find_user", userId);
      if (user.empty()) {
        rotation.outcome = RefreshOutcome::Expired;
        return rotation;
      }
      rotation.old = SessionRow{BoardUser{user[0][0].as<std::string>(),
                                          user[0][1].as<std::string>(), user[0][2].as<int64_t>()},
                                expiresAtMs, family};
      // The new session inherits the family. If r1 was exchanged for r2 and r2 for r3, all three
      // share it, so r1 shown again leads end_family to the session holding r3.
      t.exec_prepared("add_session", Bytes(next.accessHash), Bytes(next.refreshHash), userId,
                      next.accessExpiresAtMs, next.refreshExpiresAtMs, Bytes(family));
      rotation.outcome = RefreshOutcome::Rotated;
      return rotation;
    }
    // A token neither live nor remembered as used returns with the outcome untouched and no
    // hashes, and ends nothing.
    if (t.exec_prepared("was_used", Bytes(refreshHash)).empty()) return rotation;
    for (const pqxx::row& row : t.exec_prepared("end_family", Bytes(refreshHash)))
      rotation.endedAccessHashes.push_back(pqxx::binarystring(row[0]).str());
    rotation.outcome = RefreshOutcome::Reused;
    return rotation;
  });
}

Result<std::optional<std::string>> PostgresAccountEngine::EndSession(const std::string& tokenHash) {
  return Run<std::optional<std::string>>([&](pqxx::transaction_base& t) {
    // Matches either of a session's two hashes, but what comes back is the access hash.
    pqxx::result rows = t.exec_prepared("end_session", Bytes(tokenHash));
    if (rows.empty()) return std::optional<std::string>();
    return std::optional<std::string>(pqxx::binarystring(rows[0][0]).str());
  });
}

Result<std::vector<std::string>> PostgresAccountEngine::EndSessionsOf(
    const std::string& userId, const std::string& keepAccessHash) {
  return Run<std::vector<std::string>>([&](pqxx::transaction_base& t) {
    std::vector<std::string> ended;
    for (const pqxx::row& row : t.exec_prepared("end_sessions_of", userId, Bytes(keepAccessHash)))
      ended.push_back(pqxx::binarystring(row[0]).str());
    return ended;
  });
}

Result<std::vector<std::string>> PostgresAccountEngine::RemoveAccount(const std::string& userId) {
  return Run<std::vector<std::string>>([&](pqxx::transaction_base& t) {
    std::vector<std::string> ended;
    // The foreign key would delete the sessions along with the user, but without returning their
    // access hashes, so they are ended by a query first.
    for (const pqxx::row& row : t.exec_prepared("end_sessions_of", userId, Bytes("")))
      ended.push_back(pqxx::binarystring(row[0]).str());
    t.exec_prepared("remove_account", userId);
    return ended;
  });
}

Result<std::vector<bool>> PostgresAccountEngine::SessionsLive(
    const std::vector<std::string>& accessHashes, int64_t nowMs) {
  if (accessHashes.empty()) return std::vector<bool>();
  return Run<std::vector<bool>>([&](pqxx::transaction_base& t) {
    // A bytea[] literal: each hash as "\\x..." hex, so no value reaches the SQL text.
    static const char* digits = "0123456789abcdef";
    std::string array = "{";
    for (size_t i = 0; i < accessHashes.size(); ++i) {
      if (i) array += ',';
      array += "\"\\\\x";
      // unsigned char keeps c >> 4 within 0 to 15 for bytes above 127. Byte 171 gives digits[10]
      // and digits[11], so ab; one-byte hashes 1 and 171 make {"\\x01","\\xab"}, where array
      // parsing reduces each doubled backslash to one.
      for (unsigned char c : accessHashes[i]) {
        array += digits[c >> 4];
        array += digits[c & 15];
      }
      array += '"';
    }
    array += '}';
    // The query returns rows in no set order and leaves out ended or expired sessions, so this set
    // is used to answer in the order of accessHashes, one entry for each, duplicates included.
    std::unordered_set<std::string> live;
    for (const pqxx::row& row : t.exec_prepared("sessions_live", array, nowMs))
      live.insert(pqxx::binarystring(row[0]).str());
    std::vector<bool> answer;
    answer.reserve(accessHashes.size());
    for (const std::string& hash : accessHashes) answer.push_back(live.count(hash) > 0);
    return answer;
  });
}

Status PostgresAccountEngine::ChangeThrottles(
    const std::vector<std::string>& keys, int64_t forgetBeforeMs,
    const std::function<bool(std::vector<ThrottleRow>&)>& change) {
  return Run<Done, true>([&](pqxx::transaction_base& t) -> Result<Done> {
    if (forgetBeforeMs != 0) t.exec_prepared("forget_throttles", forgetBeforeMs);
    // Rows are made and locked one key after another in key order, so two processes taking
    // overlapping keys cannot wait on each other in a circle.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, not keys: for keys b, a the order is 1, 0, so a is locked first while
    // rows[0] still belongs to b.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<ThrottleRow> rows(keys.size());
    std::vector<bool> existed(keys.size());
    for (size_t i : order) {
      // FOR UPDATE cannot lock a row that does not exist, so a missing key first gets an empty
      // one.
      t.exec_prepared("make_throttle", keys[i]);
      const pqxx::row row = t.exec_prepared1("lock_throttle", keys[i]);
      rows[i] = ThrottleRow{row[0].as<int64_t>(), row[1].as<int64_t>(), row[2].as<int64_t>()};
      existed[i] = rows[i].failures > 0;
    }
    // change sees the rows in the order of keys and runs while they are locked, so other processes
    // wanting them wait until the transaction ends. It must keep the vector's size, as the loop
    // below indexes it by position.
    const bool changed = change(rows);
    for (size_t i : order) {
      // With nothing changed, rows that already had failures stay as they are and the empty ones
      // are removed. With a change, setting failures to 0 is how the callback clears a key.
      if (!changed && existed[i]) continue;
      if (changed && rows[i].failures > 0) {
        t.exec_prepared("store_throttle", keys[i], rows[i].failures, rows[i].lastFailureMs,
                        rows[i].blockedUntilMs);
      } else {
        t.exec_prepared("remove_throttle", keys[i]);  // also the empty rows made above
      }
    }
    return Done{};
  });
}

}  // namespace gh
