/*
 * Wraps SQLite handles so that they are released by destructors and failures come back as Result
 * or Status values. A connection is opened and configured once, then hands out prepared
 * statements. Each statement is bound, stepped through its rows and reset for its next use, while
 * Run does the last two for statements whose rows nobody needs. Failed calls pass their SQLite
 * code through one mapping that separates passing trouble from lasting trouble.
 */
#include "board/SqliteConnection.h"

#include <sqlite3.h>

#include "board/PrivateFiles.h"
#include "platform/board/ErrorCode.h"

namespace gh {

ErrorCode SqliteErrorCode(int rc) {
  // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
  // 0xff is 10, SQLITE_IOERR, so it maps to Unavailable.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL: return ErrorCode::Unavailable;
    default: return ErrorCode::Internal;
  }
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(other.statement_) {
  // Leaves the source empty, so its destructor finalizes a null pointer, which SQLite ignores, and
  // the statement has one owner.
  other.statement_ = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  // Without this check, self-assignment would finalize the very statement it goes on to keep.
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = other.statement_;
    other.statement_ = nullptr;
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::BindText(int index, std::string_view text) {
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL: give SQLite a valid pointer.
  static const char empty = 0;
  sqlite3_bind_blob64(statement_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                      SQLITE_TRANSIENT);
  return *this;
}

Result<bool> SqliteStatement::Step() {
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Copied before the reset, because later calls on the connection may replace the message.
  std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(statement_);
  return Error{"Database error: " + message, SqliteErrorCode(rc)};
}

Status SqliteStatement::Run() {
  Result<bool> stepped = Step();
  // Resets after failure too, so the statement can be bound again; the outcome is already held in
  // stepped.
  Reset();
  if (!stepped) return stepped.error();
  return Ok();
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset alone keeps the old parameters, which a later use that binds fewer of them would
  // inherit.
  sqlite3_clear_bindings(statement_);
}

int64_t SqliteStatement::ColumnInt(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string_view SqliteStatement::ColumnBytes(int column) const {
  // The blob is fetched before its size, since fetching may convert the value and change its
  // length. NULL and a zero-length blob both come back as an empty view; ColumnIsNull tells them
  // apart.
  const void* data = sqlite3_column_blob(statement_, column);
  int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr) return {};
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool SqliteStatement::ColumnIsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

namespace {

// Once per process, before the first connection: SQLite's count of the memory it holds (which
// nothing here reads) takes one lock shared by every connection for each allocation, so
// connections on several threads would take turns on it.
void ConfigureOnce() {
  // A function-local static is initialized once even when several threads arrive together, so the
  // lambda runs a single time.
  static const bool configured = [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused once SQLite is in use: no matter
    return true;
  }();
  (void)configured;
}

}  // namespace

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::Open(const std::string& path,
                                                                 bool createIfMissing,
                                                                 int busyTimeoutMs) {
  ConfigureOnce();
  // Comes before the open, as SQLite would otherwise create a missing file with its own default
  // permissions.
  if (createIfMissing) PrivateFiles::PrepareDatabaseFile(path);
  sqlite3* db = nullptr;
  int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (createIfMissing ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails, and it must still be closed. The
    // handle is null when memory ran out, so the text then comes from the code alone.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Error{"Cannot open the database file " + path + ": " + message, SqliteErrorCode(rc)};
  }
  if (createIfMissing && sqlite3_db_readonly(db, "main") == 1) {
    // SQLite falls back to reading a file it may not write; a store that must write refuses it
    // here rather than failing each write later.
    sqlite3_close(db);
    return Error{"The database file " + path + " cannot be written (it is read-only)",
                 ErrorCode::Denied};
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  return std::make_unique<SqliteConnection>(db, path, busyTimeoutMs);
}

SqliteConnection::~SqliteConnection() {
  // The v2 close waits for statements that are still alive, and frees the connection once the last
  // of them is finalized.
  sqlite3_close_v2(db_);
}

Status SqliteConnection::Execute(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite allocates this message, so it is copied and then released with sqlite3_free.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return Error{"Database error: " + text, SqliteErrorCode(rc)};
  }
  return Ok();
}

Result<SqliteStatement> SqliteConnection::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // Compiles only the first statement in sql. The persistent flag tells SQLite that the statement
  // will be kept and reused.
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != SQLITE_OK)
    return Error{"Database error: " + std::string(sqlite3_errmsg(db_)), SqliteErrorCode(rc)};
  return SqliteStatement(db_, statement);
}

std::string SqliteConnection::LastError() const {
  return sqlite3_errmsg(db_);
}

}  // namespace gh
