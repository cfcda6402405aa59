/*
 * Maps error codes to their wire names and back through one table, and tells which failures may
 * pass with time.
 */
#include "platform/board/ErrorCode.h"

#include <array>
#include <utility>

namespace gh {
namespace {

// Both lookups read this table, so a new code needs a row here and a larger array size; without a
// row WireName sends "internal" and the receiver loses the kind of failure.
constexpr std::array<std::pair<ErrorCode, std::string_view>, 9> NAMES = {{
    {ErrorCode::Internal, "internal"},
    {ErrorCode::Invalid, "bad_request"},
    {ErrorCode::Denied, "permission_denied"},
    {ErrorCode::Unauthenticated, "unauthorized"},
    {ErrorCode::NotFound, "not_found"},
    {ErrorCode::Conflict, "conflict"},
    {ErrorCode::TooLarge, "too_large"},
    {ErrorCode::Throttled, "too_many_requests"},
    {ErrorCode::Unavailable, "unavailable"},
}};

}  // namespace

std::string_view WireName(ErrorCode code) {
  for (const auto& [known, name] : NAMES)
    if (known == code) return name;
  return "internal";
}

ErrorCode FromWireName(std::string_view name) {
  for (const auto& [code, known] : NAMES)
    if (known == name) return code;
  return ErrorCode::Internal;
}

bool Retryable(ErrorCode code) {
  return code == ErrorCode::Throttled || code == ErrorCode::Unavailable;
}

}  // namespace gh
