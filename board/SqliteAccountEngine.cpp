#include "board/SqliteAccountEngine.h"

#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

// Files made before the schema carried a version read as version 0 and already hold step 1.
constexpr const char* UPGRADES[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS users(
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions(
  access_hash BLOB PRIMARY KEY,
  refresh_hash BLOB NOT NULL UNIQUE,
  user_id TEXT NOT NULL,
  access_expires_ms INTEGER NOT NULL,
  refresh_expires_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS throttle(
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last_failure_ms INTEGER NOT NULL,
  blocked_until_ms INTEGER NOT NULL
);
)sql",
    // Sessions remember the sign-in they grew from; used refresh tokens are kept until expiry.
    R"sql(
ALTER TABLE sessions ADD COLUMN family BLOB NOT NULL DEFAULT x'';
UPDATE sessions SET family = refresh_hash;
CREATE INDEX sessions_by_family ON sessions(family);
CREATE TABLE used_refresh(
  refresh_hash BLOB PRIMARY KEY,
  family BLOB NOT NULL,
  expires_ms INTEGER NOT NULL
);
)sql",
};
constexpr int LATEST_VERSION = sizeof UPGRADES / sizeof UPGRADES[0];

std::string Unusable(const std::string& path, const std::string& why) {
  return "The accounts file " + path + " is damaged or is not an accounts database (" + why +
         "). It was left as it is.";
}

}  // namespace

Result<std::unique_ptr<SqliteAccountEngine>> SqliteAccountEngine::Open(const std::string& path,
                                                                       int busyTimeoutMs) {
  Result<std::unique_ptr<SqliteConnection>> db = SqliteConnection::Open(path, true, busyTimeoutMs);
  if (!db) return db.error();
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
    if (Status done = (*db)->Execute(sql); !done) return Error{Unusable(path, done.message())};
  }
  Result<SqliteStatement> version = (*db)->Prepare("PRAGMA user_version");
  if (!version) return Error{Unusable(path, version.message())};
  Result<bool> row = version->Step();
  if (!row || !*row) return Error{Unusable(path, "its version cannot be read")};
  const int64_t current = version->ColumnInt(0);
  version->Reset();
  if (current > LATEST_VERSION) {
    return Error{"The accounts file " + path +
                 " was made by a newer ghosthunt. It was left as it is.", ErrorCode::Conflict};
  }
  for (int64_t next = current + 1; next <= LATEST_VERSION; ++next) {
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(next);  // our number
    Status done = (*db)->Execute("BEGIN IMMEDIATE");
    if (done) done = (*db)->Execute(UPGRADES[next - 1]);
    if (done) done = (*db)->Execute(setVersion.c_str());
    if (done) done = (*db)->Execute("COMMIT");
    if (!done) {
      (void)(*db)->Execute("ROLLBACK");
      return Error{Unusable(path, done.message())};
    }
  }
  return std::make_unique<SqliteAccountEngine>(std::move(db).value());
}

Result<std::optional<AccountEngine::Account>> SqliteAccountEngine::FindAccount(
    const std::string& emailKey) {
  Result<SqliteStatement> find =
      db_->Prepare("SELECT id, email, password_hash, created_ms FROM users WHERE email_key = ?1");
  if (!find) return find.error();
  find->BindText(1, emailKey);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (!*row) return std::optional<Account>();
  return std::optional<Account>(
      Account{BoardUser{std::string(find->ColumnBytes(0)), std::string(find->ColumnBytes(1)),
                        find->ColumnInt(3)},
              std::string(find->ColumnBytes(2))});
}

Result<bool> SqliteAccountEngine::AddAccount(const BoardUser& user, const std::string& emailKey,
                                             const std::string& passwordHash) {
  Result<SqliteStatement> insert = db_->Prepare(
      "INSERT INTO users(id, email, email_key, password_hash, created_ms) "
      "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(email_key) DO NOTHING RETURNING id");
  if (!insert) return insert.error();
  insert->BindText(1, user.userId)
      .BindText(2, user.email)
      .BindText(3, emailKey)
      .BindText(4, passwordHash)
      .Bind(5, user.createdAtMs);
  Result<bool> added = insert->Step();
  if (!added) return added.error();
  const bool inserted = *added;
  insert->Reset();
  return inserted;
}

Status SqliteAccountEngine::SetPasswordHash(const std::string& userId,
                                            const std::string& passwordHash) {
  Result<SqliteStatement> update =
      db_->Prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2");
  if (!update) return update.error();
  return update->BindText(1, passwordHash).BindText(2, userId).Run();
}

Status SqliteAccountEngine::AddSession(const std::string& accessHash,
                                       const std::string& refreshHash, const std::string& userId,
                                       const std::string& family, int64_t accessExpiresAtMs,
                                       int64_t refreshExpiresAtMs) {
  Result<SqliteStatement> insert = db_->Prepare(
      "INSERT INTO sessions(access_hash, refresh_hash, user_id, access_expires_ms, "
      "refresh_expires_ms, family) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return insert.error();
  return insert->BindBlob(1, accessHash)
      .BindBlob(2, refreshHash)
      .BindText(3, userId)
      .Bind(4, accessExpiresAtMs)
      .Bind(5, refreshExpiresAtMs)
      .BindBlob(6, family)
      .Run();
}

Result<std::optional<AccountEngine::SessionRow>> SqliteAccountEngine::FindBy(
    const char* sql, const std::string& hash) {
  Result<SqliteStatement> find = db_->Prepare(sql);
  if (!find) return find.error();
  find->BindBlob(1, hash);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (!*row) return std::optional<SessionRow>();
  return std::optional<SessionRow>(
      SessionRow{BoardUser{std::string(find->ColumnBytes(0)), std::string(find->ColumnBytes(1)),
                           find->ColumnInt(2)},
                 find->ColumnInt(3), std::string(find->ColumnBytes(4))});
}

Result<std::optional<AccountEngine::SessionRow>> SqliteAccountEngine::FindSession(
    const std::string& accessHash) {
  return FindBy(
      "SELECT u.id, u.email, u.created_ms, s.access_expires_ms, s.family FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.access_hash = ?1",
      accessHash);
}

// One process holds the file, and AccountStore's lock keeps the find and the removal together.
Result<std::optional<AccountEngine::SessionRow>> SqliteAccountEngine::TakeRefresh(
    const std::string& refreshHash) {
  Result<std::optional<SessionRow>> found = FindBy(
      "SELECT u.id, u.email, u.created_ms, s.refresh_expires_ms, s.family FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.refresh_hash = ?1",
      refreshHash);
  if (!found || !*found) return found;
  Result<SqliteStatement> retire = db_->Prepare("DELETE FROM sessions WHERE refresh_hash = ?1");
  if (!retire) return retire.error();
  if (Status retired = retire->BindBlob(1, refreshHash).Run(); !retired) return retired.error();
  Result<SqliteStatement> keep = db_->Prepare(
      "INSERT OR REPLACE INTO used_refresh(refresh_hash, family, expires_ms) VALUES(?1, ?2, ?3)");
  if (!keep) return keep.error();
  if (Status kept = keep->BindBlob(1, refreshHash)
                        .BindBlob(2, (*found)->family)
                        .Bind(3, (*found)->expiresAtMs)
                        .Run();
      !kept)
    return kept.error();
  return found;
}

Result<bool> SqliteAccountEngine::EndFamilyOfUsed(const std::string& refreshHash,
                                                  int64_t nowMs) {
  Result<SqliteStatement> forget = db_->Prepare("DELETE FROM used_refresh WHERE expires_ms <= ?1");
  if (!forget) return forget.error();
  if (Status forgotten = forget->Bind(1, nowMs).Run(); !forgotten) return forgotten.error();
  Result<SqliteStatement> find =
      db_->Prepare("SELECT family FROM used_refresh WHERE refresh_hash = ?1");
  if (!find) return find.error();
  find->BindBlob(1, refreshHash);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (!*row) return false;
  const std::string family(find->ColumnBytes(0));
  find->Reset();
  Result<SqliteStatement> end = db_->Prepare("DELETE FROM sessions WHERE family = ?1");
  if (!end) return end.error();
  if (Status ended = end->BindBlob(1, family).Run(); !ended) return ended.error();
  return true;
}

Status SqliteAccountEngine::EndSession(const std::string& tokenHash) {
  Result<SqliteStatement> remove =
      db_->Prepare("DELETE FROM sessions WHERE access_hash = ?1 OR refresh_hash = ?1");
  if (!remove) return remove.error();
  return remove->BindBlob(1, tokenHash).Run();
}

Result<int64_t> SqliteAccountEngine::BlockedUntil(const std::string& key) {
  Result<SqliteStatement> find =
      db_->Prepare("SELECT blocked_until_ms FROM throttle WHERE key = ?1");
  if (!find) return find.error();
  find->BindText(1, key);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  return *row ? find->ColumnInt(0) : int64_t{0};
}

Result<int64_t> SqliteAccountEngine::CountFailure(const std::string& key, int64_t nowMs,
                                                  int64_t forgetAfterMs) {
  Result<SqliteStatement> count = db_->Prepare(
      "INSERT INTO throttle(key, failures, last_failure_ms, blocked_until_ms) "
      "VALUES(?1, 1, ?2, 0) ON CONFLICT(key) DO UPDATE SET "
      "failures = CASE WHEN ?2 - throttle.last_failure_ms < ?3 THEN throttle.failures + 1 "
      "ELSE 1 END, last_failure_ms = ?2 RETURNING failures");
  if (!count) return count.error();
  count->BindText(1, key).Bind(2, nowMs).Bind(3, forgetAfterMs);
  Result<bool> row = count->Step();
  if (!row) return row.error();
  if (!*row) return Error{"Database error: no failure count"};
  const int64_t failures = count->ColumnInt(0);
  count->Reset();
  return failures;
}

Status SqliteAccountEngine::SetBlockedUntil(const std::string& key, int64_t untilMs) {
  Result<SqliteStatement> update =
      db_->Prepare("UPDATE throttle SET blocked_until_ms = ?2 WHERE key = ?1");
  if (!update) return update.error();
  return update->BindText(1, key).Bind(2, untilMs).Run();
}

Status SqliteAccountEngine::ClearFailures(const std::string& key) {
  Result<SqliteStatement> clear = db_->Prepare("DELETE FROM throttle WHERE key = ?1");
  if (!clear) return clear.error();
  return clear->BindText(1, key).Run();
}

}  // namespace gh
