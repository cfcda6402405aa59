// PostgresFailure: what the PostgreSQL engines make of libpqxx's exceptions and of connections
// that went away while idle. Included only by the engines' .cpp files (it brings in pqxx).
//
// Codes: a lost connection, a failed connection attempt, a commit whose answer was lost, a
// serialization failure or deadlock, too many connections, a server shutting down or starting,
// and insufficient resources (disk full, out of memory) are ErrorCode::Unavailable: the same
// request may succeed later. Everything else is ErrorCode::Internal. Messages name the
// database without its password.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include <pqxx/pqxx>

#include "platform/core/Result.h"

namespace gh {

// An Error for a failure of the database at url: "<what> <database>: <libpq's words><suffix>".
Error PostgresError(const std::string& what, const std::string& url, const std::exception& failure,
                    const std::string& suffix = {});

// Whether an idle connection is still usable without sending anything on it: a connection the
// server closed (a restart, a crash, an administrator) shows as readable with nothing to read
// but its end, or an error. A notification waiting to be read leaves it usable (and read).
bool IdleConnectionUsable(pqxx::connection& connection);

}  // namespace gh
