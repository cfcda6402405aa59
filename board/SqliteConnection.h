// SqliteConnection and SqliteStatement: a thin owner of one SQLite connection and of prepared
// statements, turning SQLite's error codes into Results. A failure that may pass by itself
// (busy or locked by another connection, disk full, an I/O error, out of memory) carries
// ErrorCode::Unavailable; every other one ErrorCode::Internal (SqliteErrorCode). Every value reaches SQL through bound
// parameters; SQL text is always a constant of the caller.
//
// Not thread-safe: one thread at a time per connection (callers hold their own lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gh {

enum class ErrorCode : uint8_t;
// The error code for an SQLite result code (primary or extended).
ErrorCode SqliteErrorCode(int rc);

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(SqliteStatement&&) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) noexcept;
  ~SqliteStatement();

  // Parameters are numbered from 1. Text and blobs are copied by SQLite.
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& BindText(int index, std::string_view text);
  SqliteStatement& BindBlob(int index, std::string_view bytes);

  // Runs to the next row: true when a row is there, false when done; an error otherwise.
  Result<bool> Step();
  // Runs a statement that returns no rows, then resets it.
  Status Run();
  // Clears the bindings and rewinds, ready for the next use.
  void Reset();

  int64_t ColumnInt(int column) const;
  std::string_view ColumnBytes(int column) const;  // valid until the next Step/Reset
  bool ColumnIsNull(int column) const;

 private:
  friend class SqliteConnection;
  SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteConnection {
 public:
  // How long a statement waits for another connection's lock before it fails with
  // ErrorCode::Unavailable: one policy for every board file (tree, accounts, outbox).
  static constexpr int BUSY_TIMEOUT_MS = 10000;

  // Opens (creating when createIfMissing) the database file at path, waiting up to
  // busyTimeoutMs for other connections' locks. A file created or opened with createIfMissing
  // is its owner's alone (PrivateFiles), with its companions, and must be writable: a file that
  // can only be read fails with ErrorCode::Denied.
  static Result<std::unique_ptr<SqliteConnection>> Open(const std::string& path,
                                                        bool createIfMissing,
                                                        int busyTimeoutMs = BUSY_TIMEOUT_MS);
  // Takes ownership of an open connection; use Open.
  SqliteConnection(sqlite3* db, std::string path, int busyTimeoutMs)
      : db_(db), path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {}
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs constant SQL text (one or more statements, no parameters).
  Status Execute(const char* sql);
  Result<SqliteStatement> Prepare(const char* sql);
  // The message of the connection's latest error.
  std::string LastError() const;
  const std::string& path() const { return path_; }
  int busyTimeoutMs() const { return busyTimeoutMs_; }

 private:
  sqlite3* db_;
  std::string path_;
  int busyTimeoutMs_;
};

}  // namespace gh
