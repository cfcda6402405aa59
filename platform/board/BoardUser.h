// BoardUser: a signed-in account as the client sees it.
#pragma once

#include <cstdint>
#include <string>

namespace gh {

struct BoardUser {
  std::string userId;       // opaque and random; usable as a key of the tree
  std::string email;        // as given when the account was made
  int64_t createdAtMs = 0;  // account creation, milliseconds since 1970-01-01 00:00:00 UTC
};

}  // namespace gh
