/*
 * Keeps the tree's rows, its sorted index entries and a log of changed paths in SQLite tables.
 * Opening checks the file's header, sets the journal mode, optionally checks the pages, upgrades
 * the schema and then prepares the statements. Later calls bind values to those shared statements,
 * step them and reset them. The row, index and log methods start no transaction themselves, so a
 * caller groups them between Begin and Commit or Rollback. Log positions rise by one per path,
 * which lets a reader continue from the last position it saw.
 */
#include "board/SqliteTreeEngine.h"

#include <poll.h>

#include <cstring>
#include <fstream>

#include "board/SchemaUpgrade.h"
#include "platform/board/ErrorCode.h"

namespace gh {

// The methods share these for the engine's lifetime, so each use must end with a reset: SQLite
// refuses new bindings on a statement that is still mid-run, and an unfinished SELECT keeps its
// read open.
struct SqliteTreeEngine::Statements {
  SqliteStatement beginRead, beginWrite, commit, rollback;
  SqliteStatement getRow, putRow, deleteRow, deleteRange, anyInRange, scanRange;
  SqliteStatement indexInsert, indexDelete, indexDeleteParents, indexAscending, indexDescending;
  SqliteStatement findIndex, nextIndex, addIndex;
  SqliteStatement appendChange, trimChanges, lastPosition, firstPosition, changesAfter;
};

namespace {

// Each step brings the schema from the version before it to its own number. Files made before
// the schema carried a version read as version 0 and already hold step 1's tables.
constexpr const char* UPGRADES[] = {
    // 1: nodes, index rows, declared indexes.
    R"sql(
CREATE TABLE IF NOT EXISTS nodes(
  path BLOB PRIMARY KEY,
  members BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS child_order(
  idx INTEGER NOT NULL,
  parent BLOB NOT NULL,
  rank BLOB NOT NULL,
  key BLOB NOT NULL,
  PRIMARY KEY(idx, parent, rank, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS declared_indexes(
  description TEXT PRIMARY KEY,
  idx INTEGER NOT NULL UNIQUE
);
)sql",
    // 2: the change log.
    R"sql(
CREATE TABLE changes(
  position INTEGER PRIMARY KEY,
  path TEXT NOT NULL
);
)sql",
};

std::string DamagedMessage(const std::string& path, const std::string& why) {
  return "The board's database file " + path + " is damaged or is not a board database (" + why +
         "). It was left as it is; move it away to start an empty board.";
}

}  // namespace

SqliteTreeEngine::SqliteTreeEngine(std::unique_ptr<SqliteConnection> db) : db_(std::move(db)) {}

SqliteTreeEngine::~SqliteTreeEngine() {
  statements_.reset();  // statements go before their connection
}

Result<std::unique_ptr<SqliteTreeEngine>> SqliteTreeEngine::Open(const std::string& path,
                                                                 bool checkWholeFile,
                                                                 int busyTimeoutMs) {
  {
    // Refuse a file that is not an SQLite database before SQLite touches it.
    std::ifstream file(path, std::ios::binary);
    // A missing file skips the check and is created by the connection below.
    if (file) {
      char header[16] = {};
      file.read(header, sizeof header);
      std::streamsize got = file.gcount();
      // The 16 bytes compared are the 15 characters and their terminating zero. An empty file (got
      // is 0) passes and becomes a new database, while one of 1 to 15 bytes is refused as too
      // short to hold the header.
      if (got > 0 && (got < 16 || std::memcmp(header, "SQLite format 3", 16) != 0)) {
        return Error{DamagedMessage(path, "it does not start like a database")};
      }
    }
  }
  Result<std::unique_ptr<SqliteConnection>> db = SqliteConnection::Open(path, true, busyTimeoutMs);
  if (!db) return db.error();
  auto engine = std::make_unique<SqliteTreeEngine>(std::move(db).value());
  SqliteConnection& connection = *engine->db_;
  // WAL mode is stored in the file, but synchronous belongs to the connection, so it has to be set
  // at every open.
  for (const char* sql :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
    if (Status done = connection.Execute(sql); !done)
      return Error{DamagedMessage(path, done.message())};
  }
  if (checkWholeFile) {
    // The argument 1 stops the check at the first problem. It yields a row reading "ok" for a
    // sound file, or else the problem, which goes into the error. The statement is finalized at
    // the end of this block, so its read is over before the upgrade.
    Result<SqliteStatement> check = connection.Prepare("PRAGMA quick_check(1)");
    if (!check) return Error{DamagedMessage(path, check.message())};
    Result<bool> row = check->Step();
    if (!row || !*row || check->ColumnBytes(0) != "ok") {
      return Error{
          DamagedMessage(path, row && *row ? std::string(check->ColumnBytes(0)) : "unreadable")};
    }
  }
  // Must come before Prepare: SQLite looks up table names while compiling, so on a new file the
  // statements would fail for want of their tables.
  if (Status upgraded = engine->Upgrade(); !upgraded) return upgraded.error();
  if (Status prepared = engine->Prepare(); !prepared)
    return Error{DamagedMessage(path, prepared.message())};
  return engine;
}

Status SqliteTreeEngine::Upgrade() {
  // A step's place in UPGRADES is its version, so a schema change belongs in a new step at the
  // end. A file already at version 2 would not pick up an edit to step 1 or 2.
  const std::string& path = db_->path();
  return SchemaUpgrade::OnSqlite(*db_, "The board's database file " + path, UPGRADES,
                                 [&](const std::string& why) { return DamagedMessage(path, why); });
}

Status SqliteTreeEngine::Prepare() {
  statements_ = std::make_unique<Statements>();
  Statements& s = *statements_;
  // Pairs a member of Statements with its SQL. A statement added to the struct needs an entry here
  // too, or it stays null.
  struct Entry {
    SqliteStatement* statement;
    const char* sql;
  };
  const Entry entries[] = {
      {&s.beginRead, "BEGIN"},
      {&s.beginWrite, "BEGIN IMMEDIATE"},
      {&s.commit, "COMMIT"},
      {&s.rollback, "ROLLBACK"},
      {&s.getRow, "SELECT members FROM nodes WHERE path = ?1"},
      {&s.putRow, "INSERT OR REPLACE INTO nodes(path, members) VALUES(?1, ?2)"},
      {&s.deleteRow, "DELETE FROM nodes WHERE path = ?1"},
      {&s.deleteRange, "DELETE FROM nodes WHERE path >= ?1 AND path < ?2"},
      {&s.anyInRange, "SELECT 1 FROM nodes WHERE path >= ?1 AND path < ?2 LIMIT 1"},
      {&s.scanRange,
       "SELECT path, members FROM nodes WHERE path >= ?1 AND path < ?2 ORDER BY path"},
      {&s.indexInsert,
       "INSERT OR REPLACE INTO child_order(idx, parent, rank, key) VALUES(?1, ?2, ?3, ?4)"},
      {&s.indexDelete,
       "DELETE FROM child_order WHERE idx = ?1 AND parent = ?2 AND rank = ?3 AND key = ?4"},
      {&s.indexDeleteParents,
       "DELETE FROM child_order WHERE idx = ?1 AND parent >= ?2 AND parent < ?3"},
      {&s.indexAscending,
       "SELECT key FROM child_order WHERE idx = ?1 AND parent = ?2 AND rank >= ?3 AND rank <= ?4 "
       "AND (rank, key) >= (?3, ?6) AND (rank, key) <= (?4, ?7) ORDER BY rank, key LIMIT ?5"},
      {&s.indexDescending,
       "SELECT key FROM child_order WHERE idx = ?1 AND parent = ?2 AND rank >= ?3 AND rank <= ?4 "
       "AND (rank, key) >= (?3, ?6) AND (rank, key) <= (?4, ?7) "
       "ORDER BY rank DESC, key DESC LIMIT ?5"},
      {&s.findIndex, "SELECT idx FROM declared_indexes WHERE description = ?1"},
      {&s.nextIndex, "SELECT coalesce(max(idx), 0) + 1 FROM declared_indexes"},
      {&s.addIndex, "INSERT INTO declared_indexes(description, idx) VALUES(?1, ?2)"},
      {&s.appendChange, "INSERT INTO changes(position, path) VALUES(?1, ?2)"},
      {&s.trimChanges, "DELETE FROM changes WHERE position <= ?1"},
      {&s.lastPosition, "SELECT coalesce(max(position), 0) FROM changes"},
      {&s.firstPosition, "SELECT min(position) FROM changes"},
      {&s.changesAfter,
       "SELECT position, path FROM changes WHERE position > ?1 ORDER BY position LIMIT ?2"},
  };
  for (const Entry& entry : entries) {
    Result<SqliteStatement> prepared = db_->Prepare(entry.sql);
    if (!prepared) return prepared.error();
    *entry.statement = std::move(prepared).value();
  }
  return Ok();
}

Status SqliteTreeEngine::Begin(Access access) {
  // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens here and
  // not halfway through the work. Plain BEGIN takes no lock until the first read.
  return (access == Access::Write ? statements_->beginWrite : statements_->beginRead).Run();
}

Status SqliteTreeEngine::Commit() {
  return statements_->commit.Run();
}

// The result is dropped because SQLite may already have rolled back by itself, for example after a
// full disk, and ROLLBACK then fails with nothing to undo.
void SqliteTreeEngine::Rollback() {
  (void)statements_->rollback.Run();
}

// A missing row gives an empty string, not an error, so it looks the same as a row stored with
// empty members.
Result<std::string> SqliteTreeEngine::GetRow(std::string_view path) {
  SqliteStatement& get = statements_->getRow;
  get.BindBlob(1, path);
  Result<bool> found = get.Step();
  if (!found) return found.error();
  // The copy is made before Reset, which ends the life of the column's bytes.
  std::string members = *found ? std::string(get.ColumnBytes(0)) : std::string();
  get.Reset();
  return members;
}

// Replaces the whole row if the path exists. Empty members are stored as a zero-length blob, which
// the NOT NULL column accepts.
Status SqliteTreeEngine::PutRow(std::string_view path, std::string_view members) {
  return statements_->putRow.BindBlob(1, path).BindBlob(2, members).Run();
}

Status SqliteTreeEngine::DeleteRow(std::string_view path) {
  return statements_->deleteRow.BindBlob(1, path).Run();
}

// The range includes from and excludes to, and paths compare byte by byte: "a" to "c" removes "a",
// "ab" and "b" but leaves "c".
Status SqliteTreeEngine::DeleteRange(std::string_view from, std::string_view to) {
  return statements_->deleteRange.BindBlob(1, from).BindBlob(2, to).Run();
}

Result<bool> SqliteTreeEngine::AnyInRange(std::string_view from, std::string_view to) {
  SqliteStatement& any = statements_->anyInRange;
  any.BindBlob(1, from).BindBlob(2, to);
  Result<bool> found = any.Step();
  // Resetting first is fine, as found holds its own bool and the row's content is not needed.
  any.Reset();
  return found;
}

// Visits rows in path order over the same half-open range. The views given to visit last only
// until the next step, so it must copy what it keeps. It must not start another ScanRange on this
// engine, since both would drive the same statement.
Status SqliteTreeEngine::ScanRange(std::string_view from, std::string_view to,
                                   const RowVisitor& visit) {
  SqliteStatement& scan = statements_->scanRange;
  scan.BindBlob(1, from).BindBlob(2, to);
  for (;;) {
    Result<bool> row = scan.Step();
    if (!row) return row.error();
    if (!*row) break;
    // A failing visit ends the scan early, and its status goes back to the caller unchanged.
    if (Status visited = visit(scan.ColumnBytes(0), scan.ColumnBytes(1)); !visited) {
      scan.Reset();
      return visited;
    }
  }
  scan.Reset();
  return Ok();
}

// All four values form the primary key, so inserting the same entry twice leaves one row.
Status SqliteTreeEngine::IndexInsert(int64_t index, std::string_view parent, std::string_view rank,
                                     std::string_view key) {
  return statements_->indexInsert.Bind(1, index)
      .BindBlob(2, parent)
      .BindBlob(3, rank)
      .BindBlob(4, key)
      .Run();
}

// Needs the rank the entry was inserted with; a different rank matches no row, and the call still
// succeeds.
Status SqliteTreeEngine::IndexDelete(int64_t index, std::string_view parent, std::string_view rank,
                                     std::string_view key) {
  return statements_->indexDelete.Bind(1, index)
      .BindBlob(2, parent)
      .BindBlob(3, rank)
      .BindBlob(4, key)
      .Run();
}

// Clears one index for each parent from from up to, but not including, to.
Status SqliteTreeEngine::IndexDeleteParents(int64_t index, std::string_view from,
                                            std::string_view to) {
  return statements_->indexDeleteParents.Bind(1, index).BindBlob(2, from).BindBlob(3, to).Run();
}

Result<std::vector<std::string>> SqliteTreeEngine::IndexKeys(int64_t index, std::string_view parent,
                                                             std::string_view low,
                                                             std::string_view lowKey,
                                                             std::string_view high,
                                                             std::string_view highKey,
                                                             size_t limit, bool descending) {
  // Both statements take the same parameters and differ only in order. Bounds are inclusive and
  // compare rank first, then key: with low 5 and lowKey "b", the entry (5, "a") is left out, while
  // (5, "b") and (6, "a") are in. Low stays the lower bound when descending.
  SqliteStatement& select = descending ? statements_->indexDescending : statements_->indexAscending;
  select.Bind(1, index).BindBlob(2, parent).BindBlob(3, low).BindBlob(4, high);
  // A limit of 0 means no limit, which SQLite writes as a negative LIMIT.
  select.Bind(5, limit == 0 ? -1 : static_cast<int64_t>(limit));
  select.BindBlob(6, lowKey).BindBlob(7, highKey);
  std::vector<std::string> keys;
  for (;;) {
    Result<bool> row = select.Step();
    if (!row) return row.error();
    if (!*row) break;
    keys.emplace_back(select.ColumnBytes(0));
  }
  select.Reset();
  return keys;
}

Result<std::optional<int64_t>> SqliteTreeEngine::FindIndex(const std::string& description) {
  SqliteStatement& find = statements_->findIndex;
  find.BindText(1, description);
  Result<bool> found = find.Step();
  if (!found) return found.error();
  // Stays empty when the description has not been declared, which is not an error.
  std::optional<int64_t> id;
  if (*found) id = find.ColumnInt(0);
  find.Reset();
  return id;
}

// Takes the highest id plus one: 1 in an empty table, 6 after ids 1, 2 and 5. Reading and
// inserting are separate statements, so they belong in one write transaction; otherwise another
// connection could take the same id and the UNIQUE column would reject the insert. A description
// already present is rejected as well.
Result<int64_t> SqliteTreeEngine::AddIndex(const std::string& description) {
  SqliteStatement& next = statements_->nextIndex;
  Result<bool> row = next.Step();
  if (!row) return row.error();
  const int64_t id = next.ColumnInt(0);
  next.Reset();
  if (Status added = statements_->addIndex.BindText(1, description).Bind(2, id).Run(); !added)
    return added.error();
  return id;
}

Result<int64_t> SqliteTreeEngine::AppendChanges(const std::vector<std::string>& paths) {
  // Inside the write transaction no other writer runs, so the next positions are free.
  Result<int64_t> last = LastPosition();
  if (!last) return last;
  for (size_t i = 0; i < paths.size(); ++i) {
    // With a last position of 1022, three paths get 1023, 1024 and 1025.
    const int64_t position = *last + 1 + static_cast<int64_t>(i);
    if (Status logged = statements_->appendChange.Bind(1, position).BindText(2, paths[i]).Run();
        !logged) {
      return logged.error();
    }
    // Trimming only at multiples of 1024 spares a delete on each append, so between trims the log
    // may grow past CHANGES_KEPT by up to 1023 entries.
    if (position % 1024 == 0) {
      if (Status trimmed = statements_->trimChanges.Bind(1, position - CHANGES_KEPT).Run();
          !trimmed) {
        return trimmed.error();
      }
    }
  }
  // This is the position of the first path just logged, 1023 in the example above. For an empty
  // list nothing is written and it is the next free position.
  return *last + 1;
}

Result<int64_t> SqliteTreeEngine::LastPosition() {
  SqliteStatement& last = statements_->lastPosition;
  Result<bool> row = last.Step();
  if (!row) return row.error();
  // An aggregate without GROUP BY returns one row even for an empty table, and coalesce makes that
  // row 0, so the value needs no check for a missing row.
  const int64_t position = last.ColumnInt(0);
  last.Reset();
  return position;
}

Result<int64_t> SqliteTreeEngine::FirstKeptPosition() {
  SqliteStatement& first = statements_->firstPosition;
  Result<bool> row = first.Step();
  if (!row) return row.error();
  // min() over an empty log is NULL, which ColumnInt would read as 0, so emptiness is tested
  // separately and before Reset.
  const bool empty = first.ColumnIsNull(0);
  const int64_t position = first.ColumnInt(0);
  first.Reset();
  if (!empty) return position;
  Result<int64_t> last = LastPosition();
  if (!last) return last;
  // For an empty log this is 0 + 1 = 1, the position the next append will use.
  return *last + 1;
}

// The given position itself is excluded: with 5, 6 and 7 logged, position 5 and limit 1 return
// only 6. Here a limit of 0 returns nothing, unlike in IndexKeys. A reader whose next position
// lies below FirstKeptPosition has lost entries to trimming.
Result<std::vector<LoggedChange>> SqliteTreeEngine::ChangesAfter(int64_t position, size_t limit) {
  SqliteStatement& select = statements_->changesAfter;
  select.Bind(1, position).Bind(2, static_cast<int64_t>(limit));
  std::vector<LoggedChange> changes;
  for (;;) {
    Result<bool> row = select.Step();
    if (!row) return row.error();
    if (!*row) break;
    changes.push_back(LoggedChange{select.ColumnInt(0), std::string(select.ColumnBytes(1))});
  }
  select.Reset();
  return changes;
}

// Writers to an SQLite file live in this process and wake the reader through wakeFd; the
// timeout also picks up anything written by another process on the same file.
Status SqliteTreeEngine::WaitForChanges(int wakeFd, int timeoutMs) {
  // A wake-up, a timeout and an interrupted wait all end in Ok, so the caller must read the log to
  // learn whether anything changed. Nothing is read from wakeFd here, so it stays readable until
  // someone drains it.
  pollfd wake{wakeFd, POLLIN, 0};
  (void)poll(&wake, 1, timeoutMs);
  return Ok();
}

Result<std::unique_ptr<TreeEngine>> SqliteTreeEngine::OpenAnother() {
  // The new engine has its own connection, statements and transactions on the same file, with the
  // same lock timeout. It skips the page check, which would read the whole file again.
  Result<std::unique_ptr<SqliteTreeEngine>> other = Open(db_->path(), false, db_->busyTimeoutMs());
  if (!other) return other.error();
  return std::unique_ptr<TreeEngine>(std::move(other).value());
}

}  // namespace gh
