/*
 * Stores the remote client's outbox, sessions, current user and kept copies in four tables of one
 * SQLite database. Open sets up the connection and the tables; the other methods take mutex_,
 * prepare a statement, bind and step it on the shared connection, and pass on the first error. The
 * tables have no foreign keys: ForgetUnusedSessions alone ties sessions to the outbox and the
 * current user, so a session and the entry or state row that keeps it must both be stored before
 * it runs.
 */
#include "board/client/ClientStore.h"

#include <filesystem>

#include "board/PrivateFiles.h"

namespace gh {
namespace {

// Runs at each Open, so each CREATE must tolerate an existing table. With WAL and
// synchronous=NORMAL a commit outlives the process being killed, though a power cut may undo the
// latest ones. AUTOINCREMENT never hands out a removed id again, so ids keep the order of issue
// even after the outbox has been emptied.
constexpr const char* SCHEMA = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS outbox(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  kind INTEGER NOT NULL,
  path TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions(
  user_id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  access_token TEXT NOT NULL,
  refresh_token TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS state(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kept_copies(
  path TEXT PRIMARY KEY,
  json TEXT NOT NULL
);
)sql";

}  // namespace

Result<std::unique_ptr<ClientStore>> ClientStore::Open(const std::string& dataDir) {
  // The folder comes first because SQLite creates a missing database file but not a missing
  // folder.
  if (Status folder = PrivateFiles::PrepareFolder(dataDir); !folder) return folder.error();
  const std::string path = (std::filesystem::path(dataDir) / "remote-board.db").string();
  // Tokens are kept here: the file is the owner's alone (as every board file).
  Result<std::unique_ptr<SqliteConnection>> db = SqliteConnection::Open(path, true);
  if (!db) return db.error();
  if (Status ready = (*db)->Execute(SCHEMA); !ready)
    return Error{"The board client cannot use " + path + ": " + ready.message()};
  return std::make_unique<ClientStore>(std::move(db).value());
}

// Stores the entry and returns the id SQLite gave it; entry.id is ignored. last_insert_rowid()
// belongs to the connection, and SaveSession, SetCurrentUser and SaveCopy insert on it too, so the
// lock must span both the insert and the query.
Result<int64_t> ClientStore::Append(const Entry& entry) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> insert =
      db_->Prepare("INSERT INTO outbox(user_id, kind, path, json) VALUES(?1, ?2, ?3, ?4)");
  if (!insert) return insert.error();
  // Prepared before the insert runs, so that a failure here leaves nothing stored; it is stepped
  // only afterwards and so sees the new row.
  Result<SqliteStatement> last = db_->Prepare("SELECT last_insert_rowid()");
  if (!last) return last.error();
  // The kind is stored as its number (Set 0, Remove 1, SignOut 2). Reordering the enum would
  // change the meaning of entries already on disk.
  Status done = insert->BindText(1, entry.userId)
                    .Bind(2, static_cast<int64_t>(entry.kind))
                    .BindText(3, entry.path)
                    .BindText(4, entry.json)
                    .Run();
  if (!done) return done.error();
  Result<bool> row = last->Step();
  if (!row) return row.error();
  return last->ColumnInt(0);
}

// An id that is no longer there matches no row, which SQLite does not treat as an error.
Status ClientStore::Remove(int64_t id) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> remove = db_->Prepare("DELETE FROM outbox WHERE id = ?1");
  if (!remove) return remove.error();
  return remove->Bind(1, id).Run();
}

// Reads the outbox page by page: pass 0 first, as ids start at 1, then the last id received. With
// ids 3, 5 and 8, after 3 and limit 1 give entry 5. Entries stay stored until Remove.
Result<std::vector<ClientStore::Entry>> ClientStore::Pending(int64_t after, size_t limit) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> select = db_->Prepare(
      "SELECT id, user_id, kind, path, json FROM outbox WHERE id > ?1 ORDER BY id LIMIT ?2");
  if (!select) return select.error();
  select->Bind(1, after).Bind(2, static_cast<int64_t>(limit));
  std::vector<Entry> entries;
  for (;;) {
    Result<bool> row = select->Step();
    // An error midway drops the entries gathered so far, so a caller never takes a partial page
    // for a whole one.
    if (!row) return row.error();
    if (!*row) break;
    Entry entry;
    entry.id = select->ColumnInt(0);
    entry.userId = select->ColumnBytes(1);
    entry.kind = static_cast<Entry::Kind>(select->ColumnInt(2));
    entry.path = select->ColumnBytes(3);
    entry.json = select->ColumnBytes(4);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<size_t> ClientStore::PendingCount() {
  MutexLock lock(mutex_);
  Result<SqliteStatement> count = db_->Prepare("SELECT count(*) FROM outbox");
  if (!count) return count.error();
  Result<bool> row = count->Step();
  if (!row) return row.error();
  // count(*) yields one row even for an empty table, so only a failed step needs checking.
  return static_cast<size_t>(count->ColumnInt(0));
}

// The user id is the primary key: saving again, for instance with renewed tokens, replaces the
// whole row.
Status ClientStore::SaveSession(const Session& session) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> save = db_->Prepare(
      "INSERT OR REPLACE INTO sessions(user_id, email, created_ms, access_token, refresh_token) "
      "VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!save) return save.error();
  return save->BindText(1, session.user.userId)
      .BindText(2, session.user.email)
      .Bind(3, session.user.createdAtMs)
      .BindText(4, session.accessToken)
      .BindText(5, session.refreshToken)
      .Run();
}

Result<std::optional<ClientStore::Session>> ClientStore::LoadSession(const std::string& userId) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> load = db_->Prepare(
      "SELECT email, created_ms, access_token, refresh_token FROM sessions WHERE user_id = ?1");
  if (!load) return load.error();
  load->BindText(1, userId);
  Result<bool> row = load->Step();
  if (!row) return row.error();
  // An unknown user is an empty optional inside a successful result, distinct from a failed read.
  if (!*row) return std::optional<Session>();
  Session session;
  session.user = BoardUser{userId, std::string(load->ColumnBytes(0)), load->ColumnInt(1)};
  session.accessToken = load->ColumnBytes(2);
  session.refreshToken = load->ColumnBytes(3);
  return std::optional<Session>(std::move(session));
}

// The fixed key keeps a single row. An empty userId is stored as empty text; the row is not
// deleted.
Status ClientStore::SetCurrentUser(const std::string& userId) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> set =
      db_->Prepare("INSERT OR REPLACE INTO state(key, value) VALUES('current_user', ?1)");
  if (!set) return set.error();
  return set->BindText(1, userId).Run();
}

// Gives an empty string both when no user was ever set and when an empty one was stored.
Result<std::string> ClientStore::CurrentUser() {
  MutexLock lock(mutex_);
  Result<SqliteStatement> get = db_->Prepare("SELECT value FROM state WHERE key = 'current_user'");
  if (!get) return get.error();
  Result<bool> row = get->Step();
  if (!row) return row.error();
  return *row ? std::string(get->ColumnBytes(0)) : std::string();
}

// One statement, so the check and the deletion see the same state. With sessions a, b and c, a
// current and an outbox entry of b, only c goes. NOT IN would match nothing if a subquery gave a
// NULL; the NOT NULL columns rule that out. With an empty outbox and no current user, all sessions
// go.
Status ClientStore::ForgetUnusedSessions() {
  MutexLock lock(mutex_);
  return db_->Execute(
      "DELETE FROM sessions WHERE user_id NOT IN (SELECT user_id FROM outbox) AND user_id NOT IN "
      "(SELECT value FROM state WHERE key = 'current_user')");
}

Status ClientStore::SaveCopy(const std::string& path, const std::string& json) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> save =
      db_->Prepare("INSERT OR REPLACE INTO kept_copies(path, json) VALUES(?1, ?2)");
  if (!save) return save.error();
  return save->BindText(1, path).BindText(2, json).Run();
}

Result<std::optional<std::string>> ClientStore::LoadCopy(const std::string& path) {
  MutexLock lock(mutex_);
  Result<SqliteStatement> load = db_->Prepare("SELECT json FROM kept_copies WHERE path = ?1");
  if (!load) return load.error();
  load->BindText(1, path);
  Result<bool> row = load->Step();
  if (!row) return row.error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(load->ColumnBytes(0)));
}

// Returns copies at any depth below parent, but not parent's own. For "stories" the bounds are
// "stories/" and "stories0": "stories/s1/title" lies between them, while "stories-old" sorts
// before, since '-' precedes '/'. This relies on SQLite's default bytewise text comparison.
Result<std::vector<std::pair<std::string, std::string>>> ClientStore::LoadCopiesBelow(
    const std::string& parent) {
  MutexLock lock(mutex_);
  // Paths below "a/b" sort between "a/b/" and "a/b0" ('0' follows '/').
  const std::string from = parent.empty() ? std::string() : parent + "/";
  const std::string to = parent.empty() ? std::string() : parent + "0";
  // The root has no prefix to bound, so it takes each path but its own, the empty one.
  Result<SqliteStatement> load =
      parent.empty() ? db_->Prepare("SELECT path, json FROM kept_copies WHERE path <> '' ORDER BY path")
                     : db_->Prepare("SELECT path, json FROM kept_copies WHERE path > ?1 AND path < ?2 "
                                    "ORDER BY path");
  if (!load) return load.error();
  // The root's statement has no parameters to bind.
  if (!parent.empty()) {
    load->BindText(1, from);
    load->BindText(2, to);
  }
  std::vector<std::pair<std::string, std::string>> copies;
  for (;;) {
    Result<bool> row = load->Step();
    if (!row) return row.error();
    if (!*row) break;
    copies.emplace_back(std::string(load->ColumnBytes(0)), std::string(load->ColumnBytes(1)));
  }
  return copies;
}

}  // namespace gh
