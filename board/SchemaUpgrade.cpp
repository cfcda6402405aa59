/*
 * Runs the SQL steps a store still lacks, in ascending order, and stops at the first failure.
 * OnSqlite reads the file's user_version, hands it to Run as the current version and supplies a
 * runner that commits each step together with its new number. Steps that succeeded before a
 * failure therefore stay, and the next run resumes at the one that failed.
 */
#include "board/SchemaUpgrade.h"

#include "platform/board/ErrorCode.h"

namespace gh {

Status SchemaUpgrade::Run(const std::string& what, int64_t current, Steps steps,
                          const StepRunner& run) {
  const int64_t latest = static_cast<int64_t>(steps.size());
  if (current > latest) {
    return Error{what + " was made by a newer ghosthunt (schema " + std::to_string(current) +
                     "); this one knows up to schema " + std::to_string(latest) +
                     ". It was left as it is.",
                 ErrorCode::Conflict};
  }
  // steps[next - 1] leads to version next: with current 1 and three steps, steps[1] and then
  // steps[2] run.
  for (int64_t next = current + 1; next <= latest; ++next) {
    if (Status done = run(next, steps[next - 1]); !done) return done;
  }
  return Ok();
}

Status SchemaUpgrade::OnSqlite(SqliteConnection& db, const std::string& what, Steps steps,
                               const Damaged& damaged) {
  Result<SqliteStatement> version = db.Prepare("PRAGMA user_version");
  if (!version) return Error{damaged(version.message())};
  Result<bool> row = version->Step();
  if (!row || !*row) return Error{damaged("its version cannot be read")};
  const int64_t current = version->ColumnInt(0);
  version->Reset();
  return Run(what, current, steps, [&](int64_t next, const char* step) -> Status {
    // The version number is ours, not outside input: PRAGMA takes no parameters.
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(next);
    Status done = db.Execute("BEGIN IMMEDIATE");
    if (done) done = db.Execute(step);
    if (done) done = db.Execute(setVersion.c_str());
    if (done) done = db.Execute("COMMIT");
    if (done) return Ok();
    (void)db.Execute("ROLLBACK");
    return Error{damaged(done.message())};
  });
}

}  // namespace gh
