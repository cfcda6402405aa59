#include "board/postgres/PostgresFailure.h"

#include <poll.h>

#include "board/postgres/PostgresUrl.h"
#include "platform/board/ErrorCode.h"

namespace gh {
namespace {

bool PassesBySqlState(const std::string& state) {
  // 08: connection exception; 40: transaction rollback (serialization, deadlock); 53:
  // insufficient resources; 57P01-57P03: the server shuts down or is not ready yet.
  return state.starts_with("08") || state.starts_with("40") || state.starts_with("53") ||
         state == "57P01" || state == "57P02" || state == "57P03";
}

ErrorCode CodeOf(const std::exception& failure) {
  if (dynamic_cast<const pqxx::broken_connection*>(&failure)) return ErrorCode::Unavailable;
  if (dynamic_cast<const pqxx::in_doubt_error*>(&failure)) return ErrorCode::Unavailable;
  if (dynamic_cast<const pqxx::transaction_rollback*>(&failure)) return ErrorCode::Unavailable;
  if (dynamic_cast<const pqxx::insufficient_resources*>(&failure)) return ErrorCode::Unavailable;
  if (const auto* sql = dynamic_cast<const pqxx::sql_error*>(&failure)) {
    if (PassesBySqlState(sql->sqlstate())) return ErrorCode::Unavailable;
  }
  return ErrorCode::Internal;
}

}  // namespace

Error PostgresError(const std::string& what, const std::string& url, const std::exception& failure,
                    const std::string& suffix) {
  std::string text = failure.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return Error{what + " " + PostgresUrl::Redacted(url) + ": " + text + suffix, CodeOf(failure)};
}

bool IdleConnectionUsable(pqxx::connection& connection) {
  try {
    if (!connection.is_open()) return false;
    pollfd idle{connection.sock(), POLLIN, 0};
    if (poll(&idle, 1, 0) <= 0) return true;  // nothing arrived: as it was left
    if (idle.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    (void)connection.get_notifs();  // reads what arrived; throws when it was the end
    return connection.is_open();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace gh
