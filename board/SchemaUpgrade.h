// SchemaUpgrade: brings a stored schema up to date, one step at a time, the same way for every
// engine. An engine gives its steps (steps[i] brings the schema from version i to i + 1; files
// and databases made before the schema carried a version read as version 0) and how to run
// one; the runner decides which run, in order. A schema newer than the steps is refused with
// ErrorCode::Conflict and left as it is.
//
// Plain functions; the caller's thread, on a connection no other thread uses meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "board/SqliteConnection.h"
#include "platform/core/Result.h"

namespace gh {

class SchemaUpgrade {
 public:
  using Steps = std::span<const char* const>;
  // Runs step (the SQL that brings the schema to version) and records version; a failure stops
  // the upgrade and is returned.
  using StepRunner = std::function<Status(int64_t version, const char* step)>;

  // what names the store for messages ("The accounts file /data/accounts.db"). current is the
  // version stored. Ok when the schema is (now) at steps.size().
  static Status Run(const std::string& what, int64_t current, Steps steps, const StepRunner& run);

  // On an SQLite file, whose version is its user_version: each step in a transaction of its
  // own, with the version it reaches. A failure of the database (an unreadable version, a
  // failed step) is reported as damaged(why).
  using Damaged = std::function<std::string(const std::string& why)>;
  static Status OnSqlite(SqliteConnection& db, const std::string& what, Steps steps,
                         const Damaged& damaged);
};

}  // namespace gh
