/*
 * Builds request targets from paths and query options, and turns the server's replies into errors,
 * sessions and trees. FailureOf judges a bad reply: Retryable and SaysOutOfReach both count a
 * missing reply as true, and for a status other than 200 they look at the code FailureOf picked.
 * ParseChildren passes each child's value to ParseValue, so single values and query results meet
 * the same depth limit. No state is kept between calls.
 */
#include "board/client/ServerAnswer.h"

#include "board/JsonCodec.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Json.h"

namespace gh {
namespace {

// Nesting that ParseValue accepts; in ParseChildren it is counted anew for each child's value,
// leaving out the surrounding answer.
constexpr size_t MAX_DEPTH = 64;

}  // namespace

std::string ServerAnswer::NodeTarget(const BoardPath& path) {
  return "/v1/db/" + HttpClient::EscapePath(path.ToString());
}

std::string ServerAnswer::QueryTarget(const BoardPath& path, const QueryOptions& options) {
  std::string target = NodeTarget(path);
  if (options.IsWholeNode()) return target;
  std::string query = "orderBy=" + HttpClient::EscapeQueryValue(options.orderByChild);
  if (options.limit > 0) {
    query += options.limitFrom == QueryOptions::LimitFrom::First ? "&limitToFirst=" : "&limitToLast=";
    query += std::to_string(options.limit);
  }
  // Bounds travel as JSON text, so the string "5" and the number 5 stay different on the wire. A
  // bound's key is sent only along with its value.
  if (options.startAt) query += "&startAt=" + HttpClient::EscapeQueryValue(options.startAt->ToJson());
  if (options.startAt && !options.startAtKey.empty())
    query += "&startAtKey=" + HttpClient::EscapeQueryValue(options.startAtKey);
  if (options.endAt) query += "&endAt=" + HttpClient::EscapeQueryValue(options.endAt->ToJson());
  if (options.endAt && !options.endAtKey.empty())
    query += "&endAtKey=" + HttpClient::EscapeQueryValue(options.endAtKey);
  return target + "?" + query;
}

Error ServerAnswer::FailureOf(const HttpClient::Response& response) {
  Result<Json> body = Json::Parse(response.body);
  if (body && body->isObject()) {
    if (const Json* error = body->Find("error"); error && error->isObject()) {
      const Json* code = error->Find("code");
      const Json* message = error->Find("message");
      // Both fields must be strings; otherwise the status decides below, so a 503 whose body has
      // no message ends as Unavailable.
      if (code && code->isString() && message && message->isString())
        return Error{message->asString(), FromWireName(code->asString())};
    }
  }
  ErrorCode code = ErrorCode::Internal;
  if (response.status == 408 || response.status == 502 || response.status == 503 ||
      response.status == 504)
    code = ErrorCode::Unavailable;
  else if (response.status == 429)
    code = ErrorCode::Throttled;
  return Error{"The board answered with status " + std::to_string(response.status) + ".", code};
}

bool ServerAnswer::Retryable(const Result<HttpClient::Response>& response) {
  // The gh:: prefix is needed: inside the class the plain name finds this method, which hides the
  // function that judges an ErrorCode.
  return !response || (response->status != 200 && gh::Retryable(FailureOf(*response).code));
}

bool ServerAnswer::SaysOutOfReach(const Result<HttpClient::Response>& response) {
  return !response ||
         (response->status != 200 && FailureOf(*response).code == ErrorCode::Unavailable);
}

Result<ClientStore::Session> ServerAnswer::ParseSession(const std::string& text) {
  Result<Json> body = Json::Parse(text);
  if (!body || !body->isObject()) return Error{"The board sent an answer that is not valid."};
  auto field = [&](const char* name) -> const Json* { return body->Find(name); };
  const Json *uid = field("uid"), *email = field("email"), *created = field("createdAtMs"),
             *token = field("token"), *refresh = field("refreshToken");
  // One missing or mistyped field rejects the whole answer, so a half-filled session is not
  // returned.
  if (!uid || !uid->isString() || !email || !email->isString() || !created ||
      !created->isNumber() || !token || !token->isString() || !refresh || !refresh->isString())
    return Error{"The board sent an answer that is not valid."};
  ClientStore::Session session;
  session.user = BoardUser{uid->asString(), email->asString(),
                           static_cast<int64_t>(created->asNumber())};
  session.accessToken = token->asString();
  session.refreshToken = refresh->asString();
  return session;
}

Result<TreeValue> ServerAnswer::ParseValue(const std::string& text) {
  return JsonCodec::Parse(text, MAX_DEPTH);
}

Result<TreeValue> ServerAnswer::ParseChildren(const std::string& text) {
  Result<Json> body = Json::Parse(text);
  const Json* children = body && body->isObject() ? body->Find("children") : nullptr;
  if (!children || !children->isArray()) return Error{"The board sent an answer that is not valid."};
  TreeValue result = TreeValue::Object();
  // Children arrive as [key, value] pairs in an array, which keeps their order: [["b",1],["a",2]]
  // yields b before a. One bad pair fails the whole answer instead of giving a shortened list.
  for (const Json& pair : children->items()) {
    if (!pair.isArray() || pair.items().size() != 2 || !pair.items()[0].isString())
      return Error{"The board sent an answer that is not valid."};
    Result<TreeValue> value = ParseValue(pair.items()[1].Dump());
    if (!value) return value.error();
    result.members().push_back(TreeMember{pair.items()[0].asString(), std::move(value).value()});
  }
  return result;
}

}  // namespace gh
