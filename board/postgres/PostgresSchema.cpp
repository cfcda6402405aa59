#include "board/postgres/PostgresSchema.h"

namespace gh {

Status PostgresSchema::Upgrade(pqxx::connection& connection, const std::string& what) const {
  const std::string table(versionTable);
  pqxx::work upgrade(connection);
  upgrade.exec_params("SELECT pg_advisory_xact_lock($1)", lock);
  upgrade.exec("CREATE TABLE IF NOT EXISTS " + table + "(version integer NOT NULL)");
  pqxx::result found = upgrade.exec("SELECT version FROM " + table);
  if (found.empty()) upgrade.exec("INSERT INTO " + table + "(version) VALUES(0)");
  const int64_t current = found.empty() ? 0 : found[0][0].as<int64_t>();
  Status upgraded =
      SchemaUpgrade::Run(what, current, steps, [&](int64_t version, const char* step) {
        upgrade.exec(step);
        upgrade.exec_params("UPDATE " + table + " SET version = $1", version);
        return Ok();
      });
  if (upgraded) upgrade.commit();
  return upgraded;
}

}  // namespace gh
