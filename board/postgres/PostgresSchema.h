// PostgresSchema: SchemaUpgrade on a PostgreSQL database. The version is the one row of a table
// of its own; the whole upgrade is one transaction under an advisory lock, so that processes
// starting together take turns and a failed step leaves the schema as it was. Included only by
// the engines' .cpp files (it brings in pqxx).
//
// Upgrade throws libpqxx's exceptions (the engines turn them into Errors, PostgresFailure);
// the refusal of a newer schema is its returned Error (ErrorCode::Conflict).
#pragma once

#include <cstdint>
#include <string>

#include <pqxx/pqxx>

#include "board/SchemaUpgrade.h"

namespace gh {

struct PostgresSchema {
  int64_t lock;              // the advisory lock held while upgrading
  const char* versionTable;  // a constant of the engine, never outside input
  SchemaUpgrade::Steps steps;

  // what names the database for messages (without its password).
  Status Upgrade(pqxx::connection& connection, const std::string& what) const;
};

}  // namespace gh
