// ErrorCode: what kind of failure a board request met, shared by both sides of the board (the
// store, the accounts, the server and the clients). Callers decide by the code, never by a
// message's text; the message is for people, and internal detail (paths, database addresses)
// stays in the log.
//
// On the wire (docs/board-protocol.md) each code has a fixed name, sent as the error body's
// "code". Whether a failure may go away by itself, so that the same request is worth sending
// again later, is Retryable.
#pragma once

#include <cstdint>
#include <string_view>

namespace gh {

enum class ErrorCode : uint8_t {
  Internal = 0,     // a fault of the board itself; trying again does not help (the default)
  Invalid,          // bad input: path, key, value, query, body
  Denied,           // the access rules refuse
  Unauthenticated,  // no session where one is needed, a bad or ended one, wrong credentials
  NotFound,         // no such thing (an endpoint, a log position no longer kept)
  Conflict,         // it exists already (an e-mail address taken)
  TooLarge,         // a body or head over its limit
  Throttled,        // too many attempts; wait and try again
  Unavailable,      // the storage is busy, full or out of reach for now; try again later
};

// The code's name on the wire: "bad_request", "permission_denied", "unauthorized",
// "not_found", "conflict", "too_large", "too_many_requests", "unavailable", "internal".
std::string_view WireName(ErrorCode code);
// The code of a wire name; Internal for a name this program does not know.
ErrorCode FromWireName(std::string_view name);
// Whether the same request may succeed when sent again later (Throttled, Unavailable).
bool Retryable(ErrorCode code);

}  // namespace gh
