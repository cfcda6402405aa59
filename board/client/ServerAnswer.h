// ServerAnswer: how the board client reads the server's answers and names its requests
// (docs/board-protocol.md): the failure an error answer stands for, whether a request is worth
// sending again, and the bodies of sessions, values and ordered children. Pure functions; any
// thread.
#pragma once

#include <string>

#include "board/client/ClientStore.h"
#include "board/client/HttpClient.h"
#include "platform/board/BoardPath.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/TreeValue.h"
#include "platform/core/Result.h"

namespace gh {

class ServerAnswer {
 public:
  static constexpr const char* UNREACHABLE = "The board cannot be reached.";

  // The target of a node: "/v1/db/<path>", and with the query of `options` when it has one.
  static std::string NodeTarget(const BoardPath& path);
  static std::string QueryTarget(const BoardPath& path, const QueryOptions& options);

  // The failure of an error answer: the server's code and message. An answer without them
  // (from a proxy in between, say) is judged by its status: 408, 502, 503 and 504 pass by
  // themselves.
  static Error FailureOf(const HttpClient::Response& response);
  // Whether the request is worth sending again later: no answer at all (the server is out of
  // reach, or the answer was lost), or a failure that passes by itself (busy, throttled).
  static bool Retryable(const Result<HttpClient::Response>& response);
  // Whether the answer (or its absence) says the server is out of reach for now.
  static bool SaysOutOfReach(const Result<HttpClient::Response>& response);

  static Result<ClientStore::Session> ParseSession(const std::string& text);
  static Result<TreeValue> ParseValue(const std::string& text);
  static Result<TreeValue> ParseChildren(const std::string& text);
};

}  // namespace gh
