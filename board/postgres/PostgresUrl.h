// PostgresUrl: what may be shown of a PostgreSQL connection string (a postgresql:// URL or
// key=value pairs): the same text with any password replaced by "***". Use it for every message
// and log line that names the database. Plain function; any thread.
#pragma once

#include <string>

namespace gh {

class PostgresUrl {
 public:
  static std::string Redacted(const std::string& url);
};

}  // namespace gh
