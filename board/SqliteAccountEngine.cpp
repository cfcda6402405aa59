/*
 * Stores accounts, sessions and failure throttles in one SQLite file over one connection. Open
 * sets the journal modes and upgrades the schema before an engine exists. Rotating a refresh
 * token, removing an account and changing throttles take several statements, so they go through
 * InTransaction and apply wholly or not at all. Sessions descended from one sign-in share a
 * family, which is how a refresh token presented again after use ends whatever session grew from
 * it. Calls that end sessions return the access hashes of those they removed.
 */
#include "board/SqliteAccountEngine.h"

#include "board/SchemaUpgrade.h"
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
    // Old throttle rows are forgotten by the age of their last failure.
    R"sql(
CREATE INDEX throttle_by_age ON throttle(last_failure_ms);
)sql",
};

std::string Unusable(const std::string& path, const std::string& why) {
  return "The accounts file " + path + " is damaged or is not an accounts database (" + why +
         "). It was left as it is.";
}

}  // namespace

Result<std::unique_ptr<SqliteAccountEngine>> SqliteAccountEngine::Open(const std::string& path,
                                                                       int busyTimeoutMs) {
  Result<std::unique_ptr<SqliteConnection>> db = SqliteConnection::Open(path, true, busyTimeoutMs);
  if (!db) return db.error();
  // With synchronous=FULL, SQLite syncs the write-ahead log at each commit, so a committed change,
  // such as an ended session, outlasts a power loss.
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
    if (Status done = (*db)->Execute(sql); !done) return Error{Unusable(path, done.message())};
  }
  // Only database failures are worded by Unusable; a file with a newer schema keeps the Conflict
  // error and message that Run gives it.
  Status upgraded =
      SchemaUpgrade::OnSqlite(**db, "The accounts file " + path, UPGRADES,
                              [&](const std::string& why) { return Unusable(path, why); });
  if (!upgraded) return upgraded.error();
  return std::make_unique<SqliteAccountEngine>(std::move(db).value());
}

// An unknown email is a successful result holding an empty optional; an error means the database
// failed. email_key is unique, so at most one row can match.
Result<std::optional<AccountEngine::Account>> SqliteAccountEngine::FindAccount(
    const std::string& emailKey) {
  Result<SqliteStatement> find =
      db_->Prepare("SELECT id, email, password_hash, created_ms FROM users WHERE email_key = ?1");
  if (!find) return find.error();
  find->BindText(1, emailKey);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (!*row) return std::optional<Account>();
  // The columns are copied into strings because SQLite's column memory lasts only until the
  // statement is stepped, reset or finalized. created_ms is column 3, after the password hash.
  return std::optional<Account>(
      Account{BoardUser{std::string(find->ColumnBytes(0)), std::string(find->ColumnBytes(1)),
                        find->ColumnInt(3)},
              std::string(find->ColumnBytes(2))});
}

// When the email key is taken, DO NOTHING inserts no row and RETURNING yields none, so the result
// is false. The unique constraint decides this within one statement, so two concurrent sign-ups
// cannot both win. A duplicate user id is outside that conflict clause and comes back as an error.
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

// An UPDATE that matches no row is no error to SQLite, so Ok does not prove that the user exists.
Status SqliteAccountEngine::SetPasswordHash(const std::string& userId,
                                            const std::string& passwordHash) {
  Result<SqliteStatement> update =
      db_->Prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2");
  if (!update) return update.error();
  return update->BindText(1, passwordHash).BindText(2, userId).Run();
}

// Both hashes are unique in the table, so a repeated access or refresh hash fails the insert.
// Rotate calls this inside its transaction with the family of the session being replaced.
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

// The statement must take the hash as ?1 and select id, email, created_ms, an expiry and the
// family in that order, since the columns are read by position.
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

// Expiry is not checked here: an expired session is still returned, with its access expiry for the
// caller to compare. The inner join hides a session whose user no longer exists.
Result<std::optional<AccountEngine::SessionRow>> SqliteAccountEngine::FindSession(
    const std::string& accessHash) {
  return FindBy(
      "SELECT u.id, u.email, u.created_ms, s.access_expires_ms, s.family FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.access_hash = ?1",
      accessHash);
}

// BEGIN IMMEDIATE takes the write lock up front, so what work reads cannot be changed by another
// connection before it writes. An error from work rolls everything back, while any successful
// result commits. SQLite does not nest BEGIN, so work must not call another method that uses
// InTransaction.
template <class T, class Work>
Result<T> SqliteAccountEngine::InTransaction(Work&& work) {
  if (Status begun = db_->Execute("BEGIN IMMEDIATE"); !begun) return begun.error();
  Result<T> result = work();
  if (result) {
    // A COMMIT that fails can leave the transaction open, which would make the next BEGIN on this
    // connection fail; hence the ROLLBACK.
    if (Status committed = db_->Execute("COMMIT"); !committed) {
      (void)db_->Execute("ROLLBACK");
      return committed.error();
    }
  } else {
    (void)db_->Execute("ROLLBACK");
  }
  return result;
}

// Needs the caller's transaction, since it deletes the old session before adding the next. A token
// found in sessions is used up and replaced; one found only in used_refresh ends its whole family;
// one found in neither changes no session. For example, R1 is rotated to R2 and R2 to R3:
// presenting R1 again before its expiry finds the family and deletes the session holding R3.
Result<AccountEngine::Rotation> SqliteAccountEngine::Rotate(const std::string& refreshHash,
                                                            const NextSession& next,
                                                            int64_t nowMs) {
  Rotation rotation;
  // Once a used token has expired its row goes, so presenting it later gives Unknown instead of
  // Reused.
  Result<SqliteStatement> forget = db_->Prepare("DELETE FROM used_refresh WHERE expires_ms <= ?1");
  if (!forget) return forget.error();
  if (Status forgotten = forget->Bind(1, nowMs).Run(); !forgotten) return forgotten.error();

  // Finding and removing the session in one statement means a refresh token can be taken only
  // once.
  Result<SqliteStatement> take = db_->Prepare(
      "DELETE FROM sessions WHERE refresh_hash = ?1 RETURNING user_id, refresh_expires_ms, "
      "family, access_hash");
  if (!take) return take.error();
  take->BindBlob(1, refreshHash);
  Result<bool> taken = take->Step();
  if (!taken) return taken.error();
  if (*taken) {
    // All four columns are copied out before Reset, which invalidates the statement's column
    // memory.
    const std::string userId(take->ColumnBytes(0));
    const int64_t expiresAtMs = take->ColumnInt(1);
    const std::string family(take->ColumnBytes(2));
    rotation.endedAccessHashes.emplace_back(take->ColumnBytes(3));
    take->Reset();
    // The expiry instant itself counts as expired: 5000 at nowMs 5000 is too late. This is
    // returned as a value, not an error, so the removal of the session is committed.
    if (expiresAtMs <= nowMs) {
      rotation.outcome = RefreshOutcome::Expired;
      return rotation;
    }
    // The used token keeps its own expiry, not that of the next session, so its reuse is
    // recognized for as long as it would have been valid.
    Result<SqliteStatement> keep = db_->Prepare(
        "INSERT OR REPLACE INTO used_refresh(refresh_hash, family, expires_ms) "
        "VALUES(?1, ?2, ?3)");
    if (!keep) return keep.error();
    if (Status kept = keep->BindBlob(1, refreshHash).BindBlob(2, family).Bind(3, expiresAtMs).Run();
        !kept)
      return kept.error();
    Result<SqliteStatement> user =
        db_->Prepare("SELECT id, email, created_ms FROM users WHERE id = ?1");
    if (!user) return user.error();
    user->BindText(1, userId);
    Result<bool> found = user->Step();
    if (!found) return found.error();
    if (!*found) {  // the account is gone
      rotation.outcome = RefreshOutcome::Expired;
      return rotation;
    }
    // The expiry stored here is the refresh token's, whereas FindSession fills the same place with
    // the access token's.
    rotation.old = SessionRow{BoardUser{std::string(user->ColumnBytes(0)),
                                        std::string(user->ColumnBytes(1)), user->ColumnInt(2)},
                              expiresAtMs, family};
    user->Reset();
    // The new session inherits the family, which keeps it within reach when any earlier token of
    // the chain is presented again.
    if (Status added = AddSession(next.accessHash, next.refreshHash, userId, family,
                                  next.accessExpiresAtMs, next.refreshExpiresAtMs);
        !added)
      return added.error();
    rotation.outcome = RefreshOutcome::Rotated;
    return rotation;
  }

  Result<SqliteStatement> used =
      db_->Prepare("SELECT family FROM used_refresh WHERE refresh_hash = ?1");
  if (!used) return used.error();
  used->BindBlob(1, refreshHash);
  Result<bool> row = used->Step();
  if (!row) return row.error();
  if (!*row) return rotation;  // Unknown
  const std::string family(used->ColumnBytes(0));
  used->Reset();
  Result<SqliteStatement> end =
      db_->Prepare("DELETE FROM sessions WHERE family = ?1 RETURNING access_hash");
  if (!end) return end.error();
  end->BindBlob(1, family);
  // Each step yields one removed session. The family may have none left, for instance after a
  // sign-out; the outcome is still Reused, with no ended hashes.
  for (;;) {
    Result<bool> ended = end->Step();
    if (!ended) return ended.error();
    if (!*ended) break;
    rotation.endedAccessHashes.emplace_back(end->ColumnBytes(0));
  }
  end->Reset();
  rotation.outcome = RefreshOutcome::Reused;
  return rotation;
}

// Expired, Reused and Unknown are successful results, so InTransaction commits the deletions made
// on the way to them; only database errors undo the work.
Result<AccountEngine::Rotation> SqliteAccountEngine::RotateRefresh(const std::string& refreshHash,
                                                                   const NextSession& next,
                                                                   int64_t nowMs) {
  return InTransaction<Rotation>([&] { return Rotate(refreshHash, next, nowMs); });
}

// Accepts the hash of either token of a session and returns the access hash in both cases, so a
// caller holding only the refresh token still learns which access token ended. Empty when no
// session matches.
Result<std::optional<std::string>> SqliteAccountEngine::EndSession(const std::string& tokenHash) {
  Result<SqliteStatement> remove = db_->Prepare(
      "DELETE FROM sessions WHERE access_hash = ?1 OR refresh_hash = ?1 RETURNING access_hash");
  if (!remove) return remove.error();
  remove->BindBlob(1, tokenHash);
  Result<bool> row = remove->Step();
  if (!row) return row.error();
  std::optional<std::string> ended;
  if (*row) ended.emplace(remove->ColumnBytes(0));
  remove->Reset();
  return ended;
}

// Ends the user's sessions except the one whose access hash is keepAccessHash. It opens no
// transaction of its own, which lets RemoveAccount call it inside one.
Result<std::vector<std::string>> SqliteAccountEngine::EndSessionsOf(
    const std::string& userId, const std::string& keepAccessHash) {
  Result<SqliteStatement> end = db_->Prepare(
      "DELETE FROM sessions WHERE user_id = ?1 AND access_hash <> ?2 RETURNING access_hash");
  if (!end) return end.error();
  end->BindText(1, userId).BindBlob(2, keepAccessHash);
  std::vector<std::string> ended;
  for (;;) {
    Result<bool> row = end->Step();
    if (!row) return row.error();
    if (!*row) break;
    ended.emplace_back(end->ColumnBytes(0));
  }
  end->Reset();
  return ended;
}

// The ended hashes reach the caller only after the commit; if deleting the user fails, the
// sessions are restored too. Rows in used_refresh stay until Rotate clears them by expiry.
Result<std::vector<std::string>> SqliteAccountEngine::RemoveAccount(const std::string& userId) {
  return InTransaction<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> {
    Result<std::vector<std::string>> ended = EndSessionsOf(userId, "");
    if (!ended) return ended.error();
    Result<SqliteStatement> remove = db_->Prepare("DELETE FROM users WHERE id = ?1");
    if (!remove) return remove.error();
    if (Status removed = remove->BindText(1, userId).Run(); !removed) return removed.error();
    return ended;
  });
}

// Element i of the result answers for accessHashes[i], duplicates included. Unknown and expired
// sessions both give false, and an expiry equal to nowMs counts as expired.
Result<std::vector<bool>> SqliteAccountEngine::SessionsLive(
    const std::vector<std::string>& accessHashes, int64_t nowMs) {
  Result<SqliteStatement> find = db_->Prepare(
      "SELECT 1 FROM sessions WHERE access_hash = ?1 AND access_expires_ms > ?2");
  if (!find) return find.error();
  std::vector<bool> live;
  live.reserve(accessHashes.size());
  for (const std::string& hash : accessHashes) {
    find->BindBlob(1, hash).Bind(2, nowMs);
    Result<bool> row = find->Step();
    if (!row) return row.error();
    live.push_back(*row);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    find->Reset();
  }
  return live;
}

// Reads the rows for keys, lets change edit them in place and writes them back. rows[i] belongs to
// keys[i], so change must keep the vector's size and order. It relies on ChangeThrottles'
// transaction to keep other writers out between the read and the write.
Status SqliteAccountEngine::StoreThrottles(
    const std::vector<std::string>& keys, int64_t forgetBeforeMs,
    const std::function<bool(std::vector<ThrottleRow>&)>& change) {
  // Both times must be older than the limit, so a long block outlives its last failure: with a
  // limit of 5000, a row that last failed at 1000 but is blocked until 9000 stays. Zero skips the
  // cleanup.
  if (forgetBeforeMs != 0) {
    Result<SqliteStatement> forget = db_->Prepare(
        "DELETE FROM throttle WHERE last_failure_ms < ?1 AND blocked_until_ms < ?1");
    if (!forget) return forget.error();
    if (Status forgotten = forget->Bind(1, forgetBeforeMs).Run(); !forgotten)
      return forgotten.error();
  }
  Result<SqliteStatement> find = db_->Prepare(
      "SELECT failures, last_failure_ms, blocked_until_ms FROM throttle WHERE key = ?1");
  if (!find) return find.error();
  std::vector<ThrottleRow> rows(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    find->BindText(1, keys[i]);
    Result<bool> row = find->Step();
    if (!row) return row.error();
    if (*row) rows[i] = ThrottleRow{find->ColumnInt(0), find->ColumnInt(1), find->ColumnInt(2)};
    find->Reset();
  }
  // False from change leaves these keys' rows unwritten, but the cleanup above is still committed.
  if (!change(rows)) return Ok();
  Result<SqliteStatement> store = db_->Prepare(
      "INSERT OR REPLACE INTO throttle(key, failures, last_failure_ms, blocked_until_ms) "
      "VALUES(?1, ?2, ?3, ?4)");
  if (!store) return store.error();
  Result<SqliteStatement> remove = db_->Prepare("DELETE FROM throttle WHERE key = ?1");
  if (!remove) return remove.error();
  for (size_t i = 0; i < keys.size(); ++i) {
    const ThrottleRow& row = rows[i];
    // A row whose failures are back to 0 is deleted instead of stored, and deleting a key that had
    // no row does no harm.
    Status stored = row.failures > 0 ? store->BindText(1, keys[i])
                                           .Bind(2, row.failures)
                                           .Bind(3, row.lastFailureMs)
                                           .Bind(4, row.blockedUntilMs)
                                           .Run()
                                     : remove->BindText(1, keys[i]).Run();
    if (!stored) return stored.error();
  }
  return Ok();
}

// change runs while the write lock is held, so it should be quick and must not start a transaction
// on this engine. Done stands in for a value because InTransaction returns a Result.
Status SqliteAccountEngine::ChangeThrottles(
    const std::vector<std::string>& keys, int64_t forgetBeforeMs,
    const std::function<bool(std::vector<ThrottleRow>&)>& change) {
  return InTransaction<Done>([&]() -> Result<Done> {
    if (Status stored = StoreThrottles(keys, forgetBeforeMs, change); !stored)
      return stored.error();
    return Done{};
  });
}

}  // namespace gh
