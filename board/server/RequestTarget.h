// RequestTarget: the path and query of an HTTP request target ("/v1/db/a%20b?limitToFirst=10"),
// split and percent-decoded. Refuses, with a message saying why: a target that does not start
// with '/', bad percent escapes, decoded NUL characters, and a parameter given twice.
// Path segments are decoded one by one, so an escaped '/' stays inside its segment (where the
// board's key rules then refuse it). Plain data; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

struct RequestTarget {
  std::vector<std::string> segments;  // "/v1/db/" gives {"v1", "db", ""}
  std::map<std::string, std::string> query;

  static Result<RequestTarget> Parse(std::string_view target);

  // The query parameter's value, or none.
  std::optional<std::string> Param(const std::string& name) const;
};

}  // namespace gh
