/*
 * Routes each request by its path segments to the health, metrics, tree or account code, and turns
 * the outcome into a status, a JSON body and a route name for the metrics. Tree requests resolve
 * the path, then the caller, then go to the read pool or, after the write limits, to the write
 * batcher. Account requests go to the account store or the password reset. Callers are resolved
 * through a short-lived memory of sessions, guarded by one mutex and pruned by a callback from the
 * account store. HandleOnLoop answers a narrow subset and otherwise returns nothing, after which
 * Handle can start afresh.
 */
#include "board/server/BoardApi.h"

#include <cmath>

#include "board/AccountData.h"
#include "board/server/PasswordReset.h"
#include "board/server/RequestTarget.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/RecordWriter.h"

namespace gh {
namespace {

constexpr const char* SIGN_IN_FIRST = "Sign in first.";
// What a client is told of a failure of the storage; the details go to the log.
constexpr const char* UNAVAILABLE = "The board is busy or out of reach for a moment; try again.";
constexpr const char* INTERNAL = "The board could not do that now.";

// A route left empty here is filled in further up: Handle sets "db" or "auth." plus the action,
// and HandleOnLoop sets "db".
ApiResponse Answer(int status, std::string body, std::string route) {
  ApiResponse response;
  response.status = status;
  response.body = std::move(body);
  response.route = std::move(route);
  return response;
}

// nowMs must come from the wall clock (NowMs), because it is subtracted from the session's stored
// expiry time.
std::string SessionJson(const AccountStore::Session& session, int64_t nowMs) {
  Json json = Json::MakeObject();
  json.Set("uid", session.user.userId);
  json.Set("email", session.user.email);
  json.Set("createdAtMs", session.user.createdAtMs);
  json.Set("token", session.accessToken);
  json.Set("refreshToken", session.refreshToken);
  // Rounds up to whole seconds and never goes below 0: 1500 ms left gives (1500 + 999) / 1000 = 2,
  // while a session that ended 5 seconds ago gives 0.
  json.Set("expiresIn", std::max<int64_t>(0, (session.accessExpiresAtMs - nowMs + 999) / 1000));
  return json.Dump();
}

// Wall-clock time, for comparison with expiry times of sessions. It can jump when the system clock
// is set, so the session memory uses SteadyMs instead; the two must not be mixed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr const char* METHOD_NOT_ALLOWED = "method_not_allowed";

// The body of an account request: a JSON object, nested at most 4 deep.
Result<Json> AccountBody(const std::string& text) {
  // The depth is checked on the raw text first, so the parser is never handed a deeply nested
  // body: [[[[1]]]] passes, one more level is refused.
  if (!BoardApi::DepthWithin(text, 4)) return Error{"The body is not valid."};
  Result<Json> body = Json::Parse(text);
  if (!body || !body->isObject()) return Error{"The body must be a JSON object."};
  return body;
}

// A missing member and one of another type look the same to the caller. An empty text is returned
// as a text, so judging its content is left to whoever receives it.
std::optional<std::string> TextMember(const Json& body, const char* name) {
  const Json* member = body.Find(name);
  if (!member || !member->isString()) return std::nullopt;
  return member->asString();
}

// A query bound: a JSON number, text or boolean.
Result<TreeValue> Bound(const std::string& name, const std::string& text) {
  // Since the parameter is read as JSON, a text bound must arrive with its quotes: 5 is a number,
  // "5" in quotes is a text, and a bare word fails to parse.
  Result<Json> json = Json::Parse(text);
  if (!json) return Error{name + " must be a JSON number, text or boolean."};
  switch (json->type()) {
    case Json::Type::Number: {
      double number = json->asNumber();
      if (!std::isfinite(number)) return Error{name + " must be finite."};
      // Below 9.0e15 a double still holds every whole number exactly (the limit is 2^53, about
      // 9.007e15), so the cast neither overflows nor rounds. Thus 3 and 3.0 both become Integer 3,
      // while 3.5 and 1e300 become Real.
      if (number == std::floor(number) && std::fabs(number) < 9.0e15)
        return TreeValue::Integer(static_cast<int64_t>(number));
      return TreeValue::Real(number);
    }
    case Json::Type::String: return TreeValue::String(json->asString());
    case Json::Type::Bool: return TreeValue::Bool(json->asBool());
    // Null, arrays and objects are valid JSON but end here.
    default: return Error{name + " must be a JSON number, text or boolean."};
  }
}

Result<size_t> Limit(const std::string& name, const std::string& text) {
  size_t value = 0;
  // Must come before stoul, which would throw on empty or oversized text and would accept a sign
  // or leading spaces. Nine digits fit in any unsigned long; leading zeros are allowed, so 007 is
  // 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return Error{name + " must be a whole number from 1 to 999999999."};
  value = std::stoul(text);
  if (value == 0) return Error{name + " must be a whole number from 1 to 999999999."};
  return value;
}

// Builds the options in dependency order: value bounds before the key bounds that need them, and
// the orderBy requirement last, once everything that depends on it has been read. With no
// parameters the default options are returned.
Result<QueryOptions> ParseQuery(const RequestTarget& target) {
  QueryOptions options;
  // An unknown name is an error rather than ignored, so a misspelled limit cannot turn into an
  // unlimited read. "stream" is accepted here but stored nowhere; HandleDb reads it from the
  // target itself.
  for (const auto& [name, value] : target.query) {
    if (name != "orderBy" && name != "limitToFirst" && name != "limitToLast" &&
        name != "startAt" && name != "endAt" && name != "startAtKey" && name != "endAtKey" &&
        name != "stream")
      return Error{"Unknown query parameter \"" + name + "\"."};
  }
  if (auto orderBy = target.Param("orderBy")) {
    if (orderBy->empty()) return Error{"orderBy needs a child's name."};
    if (Result<BoardPath> child = BoardPath::Parse(*orderBy); !child)
      return Error{"orderBy: " + child.message()};
    options.orderByChild = *orderBy;
  }
  auto first = target.Param("limitToFirst");
  auto last = target.Param("limitToLast");
  // The two limits share one count and differ only in the end they count from, so both together
  // have no meaning.
  if (first && last) return Error{"Give limitToFirst or limitToLast, not both."};
  if (first || last) {
    Result<size_t> limit = Limit(first ? "limitToFirst" : "limitToLast", first ? *first : *last);
    if (!limit) return limit.error();
    options.limit = *limit;
    options.limitFrom = first ? QueryOptions::LimitFrom::First : QueryOptions::LimitFrom::Last;
  }
  for (const char* name : {"startAt", "endAt"}) {
    auto text = target.Param(name);
    if (!text) continue;
    Result<TreeValue> bound = Bound(name, *text);
    if (!bound) return bound.error();
    (std::string(name) == "startAt" ? options.startAt : options.endAt) = std::move(bound).value();
  }
  for (const char* name : {"startAtKey", "endAtKey"}) {
    auto key = target.Param(name);
    if (!key) continue;
    const bool start = std::string(name) == "startAtKey";
    // A key bound only refines a value bound on the same side, so startAtKey without startAt is
    // refused. This relies on the loop above having already filled in the value bounds.
    if (!(start ? options.startAt : options.endAt))
      return Error{std::string(name) + (start ? " needs startAt." : " needs endAt.")};
    if (Status valid = BoardPath::CheckKey(*key); !valid)
      return Error{std::string(name) + ": " + valid.message()};
    (start ? options.startAtKey : options.endAtKey) = *key;
  }
  // orderBy alone is allowed; it is limits and bounds that have no meaning without an order.
  if ((options.startAt || options.endAt || options.limit) && options.orderByChild.empty())
    return Error{"Limits and bounds need orderBy."};
  return options;
}

// Writes the children as an array of pairs, since clients need not keep the order of an object's
// members: a=1 and b=2 become {"children":[["a",1],["b",2]]}, and no children give
// {"children":[]}.
std::string QueryJson(const TreeValue& children) {
  std::string text = "{\"children\":[";
  bool firstMember = true;
  for (const TreeMember& member : children.members()) {
    text += firstMember ? "[" : ",[";
    firstMember = false;
    RecordWriter::AppendQuoted(text, member.key);
    text += ',';
    member.value.AppendJson(text);
    text += ']';
  }
  text += "]}";
  return text;
}

}  // namespace

// AttemptLimiter takes rates per minute, so the per-second write options are multiplied by 60: the
// default 20 writes a second becomes 1200 a minute with a burst of 60. The byte rate is turned
// into a double before multiplying, and the account limit is already per minute.
BoardApi::BoardApi(Board& board, ReadPool& reads, WriteBatcher& writes, Metrics& metrics,
                   Options options)
    : board_(board),
      reads_(reads),
      writes_(writes),
      metrics_(metrics),
      options_(options),
      authLimiter_(options.authAttemptsPerMinute, options.authAttemptBurst),
      userWrites_(options.userWritesPerSecond * 60.0, options.userWriteBurst),
      userWriteBytes_(static_cast<double>(options.userWriteBytesPerSecond) * 60,
                      static_cast<double>(options.userWriteByteBurst)) {
  // Keeps the session memory in step with the store: the hashes of ended sessions are erased, so
  // their next request has to ask the store again. The callback takes sessionsMutex_, so calling
  // the account store while holding that mutex would risk a deadlock.
  board_.accounts().OnSessionsEnded([this](const std::vector<std::string>& accessHashes) {
    MutexLock lock(sessionsMutex_);
    for (const std::string& hash : accessHashes) sessions_.erase(hash);
  });
}

BoardApi::~BoardApi() {
  // The callback captures this, so it must be taken away before the members it uses are destroyed.
  board_.accounts().OnSessionsEnded(nullptr);
}

// Both texts go through Json, which does the quoting, so a message may contain quotes or parts of
// the request. The route stays empty for the caller to set.
ApiResponse BoardApi::Failure(int status, std::string_view code, const std::string& message) {
  Json error = Json::MakeObject();
  error.Set("code", std::string(code));
  error.Set("message", message);
  Json body = Json::MakeObject();
  body.Set("error", std::move(error));
  ApiResponse response;
  response.status = status;
  response.body = body.Dump();
  return response;
}

ApiResponse BoardApi::Refused(ErrorCode code, const std::string& message) {
  return Failure(StatusOf(code), WireName(code), message);
}

int BoardApi::StatusOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::Invalid: return 400;
    case ErrorCode::Unauthenticated: return 401;
    case ErrorCode::Denied: return 403;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::Conflict: return 409;
    case ErrorCode::TooLarge: return 413;
    case ErrorCode::Throttled: return 429;
    case ErrorCode::Unavailable: return 503;
    case ErrorCode::Internal: return 500;
  }
  // Reached only by a value outside the listed codes, which is then treated as an internal
  // failure.
  return 500;
}

// signedIn matters only for Denied. Callers pass false while the session itself is still being
// established, and true once a session or other proof has been dealt with.
ApiResponse BoardApi::FailureFor(const Error& error, bool signedIn) {
  switch (error.code) {
    case ErrorCode::Denied:
      // Signing in might give the access that was refused, so a signed-out caller is asked for
      // that; a signed-in one leaves the switch and gets 403 with the rules' own message.
      if (!signedIn) return Refused(ErrorCode::Unauthenticated, SIGN_IN_FIRST);
      break;
    case ErrorCode::Unavailable: {
      Log::Warning("A request could not be served for now: " + error.message);
      ApiResponse response = Refused(ErrorCode::Unavailable, UNAVAILABLE);
      response.retryAfterSeconds = UNAVAILABLE_RETRY_AFTER_SECONDS;
      return response;
    }
    case ErrorCode::Internal:
      Log::Error("A request failed: " + error.message);
      return Refused(ErrorCode::Internal, INTERNAL);
    default: break;
  }
  // For the remaining codes the error's own message is sent to the client, so code that creates
  // such errors must word them for people and keep internal details out.
  return Refused(error.code, error.message);
}

// One pass over the text without parsing it: {"a":[1]} reaches depth 2. It says nothing about
// whether the JSON is valid, so a malformed text can pass and is left to the parser.
bool BoardApi::DepthWithin(std::string_view json, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (inString) {
      // Skips the escaped character, so an escaped quote does not end the string and brackets
      // after it are still taken as text. A backslash at the very end just ends the loop.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // Counts before comparing, so exactly maxDepth levels pass, and returns at the first level
      // too many without reading the rest.
      if (++depth > maxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      // Reached only with depth above 0: an unmatched closing bracket is ignored, since lowering
      // an unsigned 0 would wrap to a huge depth.
      --depth;
    }
  }
  return true;
}

// The clock for Remembered::untilMs. It never runs backwards, so setting the system time cannot
// lengthen or shorten how long a session is remembered.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Result<std::string> BoardApi::Authenticate(const std::string& accessToken) {
  const int64_t now = SteadyMs();
  // The memory is keyed by hash, which keeps the tokens themselves out of the map and matches what
  // the store reports when sessions end.
  const std::string hash = AccountStore::TokenHash(accessToken);
  {
    // The lock covers only this look-up and is released at the end of the block, before the store
    // is asked; one slow look-up therefore does not hold up other requests.
    MutexLock lock(sessionsMutex_);
    auto found = sessions_.find(hash);
    if (found != sessions_.end() && found->second.untilMs > now) return found->second.userId;
  }
  Result<BoardUser> user = board_.accounts().Authenticate(accessToken);
  // Failures are not remembered, so a bad token asks the store each time and a storage failure is
  // not held against a valid one.
  if (!user) return user.error();
  MutexLock lock(sessionsMutex_);
  // Keeps the map bounded. Entries past their time go first; if that frees nothing, all are
  // dropped, which costs the sessions concerned one more store look-up each but signs nobody out.
  if (sessions_.size() >= MOST_REMEMBERED_SESSIONS) {
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.untilMs <= now; });
    if (sessions_.size() >= MOST_REMEMBERED_SESSIONS) sessions_.clear();
  }
  // The time runs from before the store was asked, so a slow look-up uses up part of it. With now
  // at 10000, the session is honoured from memory until just before 12000.
  sessions_[hash] = Remembered{user->userId, now + SESSION_MEMORY_MS};
  return user->userId;
}

uint32_t BoardApi::WriteWaitBeforeBody(const std::string& authorization,
                                       const std::string& source, uint64_t bodyBytes) {
  // The keys must be built exactly as in HandleDb, or this check would look at different buckets
  // from the ones the write is charged to. The prefixes keep a user id and an address with the
  // same text apart.
  std::string writer = "source:" + source;
  if (!authorization.empty()) {
    // A margin of 0 suffices because the name is used at once. A malformed header also yields no
    // user, so that request goes on and is refused by Caller.
    std::optional<std::string> user = RememberedUser(authorization, 0);
    if (!user) return 0;
    writer = "user:" + *user;
  }
  const auto now = AttemptLimiter::Clock::now();
  // Bytes first, then the number of writes, as in HandleDb. Both calls only look; the charge is
  // made once the body has arrived.
  uint32_t wait = userWriteBytes_.Wait(writer, now, static_cast<double>(bodyBytes));
  if (wait == 0) wait = userWrites_.Wait(writer, now);
  return wait;
}

// A failed look-up is logged and not reported to the caller, who still gets one entry per hash.
// Taking them as live keeps a passing storage failure from ending every open stream.
std::vector<bool> BoardApi::SessionsLive(const std::vector<std::string>& accessHashes) {
  Result<std::vector<bool>> live = board_.accounts().SessionsLive(accessHashes);
  if (live) return std::move(live).value();
  Log::Warning("Could not look up the sessions of open streams: " + live.message());
  return std::vector<bool>(accessHashes.size(), true);  // keep them until the next look
}

// Three outcomes: an error for a bad header or session, an empty optional for no header, and a
// user id. Callers must test both layers. token may be null and is written only on success, so it
// stays empty for a signed-out caller.
Result<std::optional<std::string>> BoardApi::Caller(const ApiRequest& request,
                                                    std::string* token) {
  if (request.authorization.empty()) return std::optional<std::string>();
  constexpr std::string_view BEARER = "Bearer ";
  // The match is exact, including capitals and the single space, and "Bearer " with nothing after
  // it is refused. A faulty header is never treated as signed out.
  if (!request.authorization.starts_with(BEARER) || request.authorization.size() == BEARER.size())
    return Error{"The Authorization header must be \"Bearer\" and a token.",
                 ErrorCode::Unauthenticated};
  std::string accessToken = request.authorization.substr(BEARER.size());
  Result<std::string> userId = Authenticate(accessToken);
  if (!userId) return userId.error();
  if (token) *token = std::move(accessToken);
  return std::optional<std::string>(std::move(userId).value());
}

std::optional<std::string> BoardApi::RememberedUser(const std::string& authorization,
                                                    int64_t marginMs) {
  constexpr std::string_view BEARER = "Bearer ";
  if (!authorization.starts_with(BEARER)) return std::nullopt;
  const std::string hash = AccountStore::TokenHash(authorization.substr(BEARER.size()));
  MutexLock lock(sessionsMutex_);
  auto found = sessions_.find(hash);
  // With untilMs at 12000 and a margin of 100, the session counts as unknown from 11900 on.
  if (found == sessions_.end() || found->second.untilMs <= SteadyMs() + marginMs)
    return std::nullopt;
  return found->second.userId;
}

bool BoardApi::CallerKnown(const ApiRequest& request) {
  // A margin, so that the session is still remembered when the read looks it up.
  return request.authorization.empty() || RememberedUser(request.authorization, 100);
}

// Every check that leads to std::nullopt comes before any work with an effect, so Handle can take
// the same request from the start. The checks keep slow work off the event loop.
std::optional<ApiResponse> BoardApi::HandleOnLoop(const ApiRequest& request, size_t lane) {
  Result<RequestTarget> target = RequestTarget::Parse(request.target);
  // A target that does not parse is left to Handle, which words the 400.
  if (!target) return std::nullopt;
  const std::vector<std::string>& segments = target->segments;
  if (segments.size() == 1 && (segments[0] == "healthz" || segments[0] == "metrics"))
    return Handle(request);
  if (!options_.readsOnLoop || request.method != "GET" || request.acceptsEventStream ||
      target->Param("stream") || segments.size() < 2 || segments[0] != "v1" || segments[1] != "db")
    return std::nullopt;
  // Small reads only: a query limited to a few children (a whole node may be large).
  std::optional<std::string> limit = target->Param("limitToLast");
  // If both limits are given, only limitToLast is looked at here; ParseQuery then refuses the
  // pair.
  if (!limit) limit = target->Param("limitToFirst");
  if (!limit) return std::nullopt;
  // A limit that is not a valid number also goes to Handle, where ParseQuery refuses it under its
  // proper name.
  if (Result<size_t> count = Limit("limit", *limit); !count || *count > MOST_CHILDREN_ON_LOOP)
    return std::nullopt;
  // Comes last because it hashes the token and takes the sessions mutex. After it, Caller inside
  // HandleDb normally finds the session in memory and does not ask the store.
  if (!CallerKnown(request)) return std::nullopt;
  ApiResponse response = HandleDb(request, *target, lane);
  if (response.route.empty()) response.route = "db";
  return response;
}

ApiResponse BoardApi::Handle(const ApiRequest& request) {
  Result<RequestTarget> target = RequestTarget::Parse(request.target);
  if (!target) {
    ApiResponse failure = Refused(ErrorCode::Invalid, target.message());
    failure.route = "bad";
    return failure;
  }
  const std::vector<std::string>& segments = target->segments;
  // Needs neither a caller nor the store, so it shows that the process answers, not that the
  // storage does.
  if (segments.size() == 1 && segments[0] == "healthz") {
    if (request.method != "GET") return Failure(405, METHOD_NOT_ALLOWED, "Use GET.");
    return Answer(200, "{\"status\":\"ok\"}", "healthz");
  }
  if (segments.size() == 1 && segments[0] == "metrics") {
    if (request.method != "GET") return Failure(405, METHOD_NOT_ALLOWED, "Use GET.");
    ApiResponse response = Answer(200, metrics_.Render(), "metrics");
    response.contentType = "text/plain; version=0.0.4";
    return response;
  }
  if (segments.size() >= 2 && segments[0] == "v1" && segments[1] == "db") {
    ApiResponse response = HandleDb(request, *target);
    // HandleDb names the route for streams, successful reads and writes that reach the limits;
    // earlier refusals and failed reads are counted as plain "db".
    if (response.route.empty()) response.route = "db";
    return response;
  }
  if (segments.size() == 3 && segments[0] == "v1" && segments[1] == "auth") {
    ApiResponse response = HandleAuth(request, segments[2]);
    // The action is text from the client, so it may become a route name only if it is a known one.
    // HandleAuth sets "unknown" for the rest; otherwise requests with invented actions could
    // create endless metric names.
    if (response.route.empty()) response.route = "auth." + segments[2];
    return response;
  }
  ApiResponse missing = Refused(ErrorCode::NotFound, "No such endpoint.");
  missing.route = "unknown";
  return missing;
}

// Sorts the actions by what they need: those on an existing account and the resets have their own
// functions, "me" and "signout" work on a session, and the last three share the attempt limit and
// return a new session.
ApiResponse BoardApi::HandleAuth(const ApiRequest& request, const std::string& action) {
  if (action == "password" || action == "delete" || action == "export")
    return HandleAccount(request, action);
  if (action == "reset" || action == "reset-request" || action == "reset-confirm")
    return HandleReset(request, action);
  const bool known = action == "signup" || action == "signin" || action == "refresh" ||
                     action == "signout" || action == "me";
  if (!known) {
    ApiResponse missing = Refused(ErrorCode::NotFound, "No such endpoint.");
    missing.route = "unknown";
    return missing;
  }
  if (action == "me") {
    if (request.method != "GET") return Failure(405, METHOD_NOT_ALLOWED, "Use GET.");
    std::string token;
    Result<std::optional<std::string>> caller = Caller(request, &token);
    if (!caller) return FailureFor(caller.error(), false);
    if (!*caller) return Refused(ErrorCode::Unauthenticated, SIGN_IN_FIRST);
    // The session memory holds only the user id, so the store is asked for the e-mail address and
    // creation time. A session that has ended but is still remembered is therefore refused here.
    Result<BoardUser> user = board_.accounts().Authenticate(token);
    if (!user) return FailureFor(user.error(), false);
    Json json = Json::MakeObject();
    json.Set("uid", user->userId);
    json.Set("email", user->email);
    json.Set("createdAtMs", user->createdAtMs);
    return Answer(200, json.Dump(), "");
  }
  if (request.method != "POST") return Failure(405, METHOD_NOT_ALLOWED, "Use POST.");
  if (action == "signout") {
    // Ends the session of the bearer token, or of a refresh token given in the body.
    std::string token;
    if (!request.authorization.empty()) {
      // A token that is not (or no longer) valid answers 401, a store failure 503 or 500: the
      // caller learns that nothing was ended here.
      Result<std::optional<std::string>> caller = Caller(request, &token);
      if (!caller) return FailureFor(caller.error(), false);
    } else if (Result<Json> body = Json::Parse(request.body); body && body->isObject()) {
      // The body is read only when there is no Authorization header; with a header, a refresh
      // token in the body is ignored. A body that is not a JSON object simply leaves the token
      // empty.
      if (const Json* refresh = body->Find("refreshToken"); refresh && refresh->isString())
        token = refresh->asString();
    }
    if (token.empty()) return Refused(ErrorCode::Invalid, "Give the session's token.");
    // The session's access token is forgotten by this process as the store ends it.
    if (Status ended = board_.accounts().SignOut(token); !ended)
      return FailureFor(ended.error(), true);
    return Answer(200, "{}", "");
  }
  // Charged before the body is parsed, so malformed attempts count too. "me" and "signout" have
  // returned by now and cost nothing here.
  if (uint32_t wait = authLimiter_.Take(request.source); wait > 0) {
    ApiResponse response =
        Refused(ErrorCode::Throttled, AccountStore::TOO_MANY_ATTEMPTS);
    response.retryAfterSeconds = wait;
    Log::Warning("Too many account requests from one source; refused a " + action + ".");
    return response;
  }
  Result<Json> body = AccountBody(request.body);
  if (!body) return Refused(ErrorCode::Invalid, body.message());
  auto text = [&](const char* name) { return TextMember(*body, name); };
  // A Result needs a value or an error from the start; each branch below replaces this one or
  // returns.
  Result<AccountStore::Session> session = Error{""};
  // Filled in by CreateAccount and SignIn when they ask for a wait. Refresh does not receive it,
  // so it stays 0 there and hashingFull cannot be true.
  int64_t retryAfterMs = 0;
  if (action == "refresh") {
    auto refreshToken = text("refreshToken");
    if (!refreshToken) return Refused(ErrorCode::Invalid, "Give refreshToken as a text.");
    session = board_.accounts().Refresh(*refreshToken);
  } else {
    auto email = text("email");
    auto password = text("password");
    if (!email || !password)
      return Refused(ErrorCode::Invalid, "Give email and password as texts.");
    session = action == "signup" ? board_.accounts().CreateAccount(*email, *password, &retryAfterMs)
                                 : board_.accounts().SignIn(*email, *password, request.source,
                                                            &retryAfterMs);
  }
  if (!session) {
    // The password hashing is full: a flood, answered at once without a log line each.
    const bool hashingFull = session.code() == ErrorCode::Unavailable && retryAfterMs > 0;
    // Leaving out FailureFor here avoids its log line and lets the store's own message reach the
    // client instead of the fixed one.
    ApiResponse failure = hashingFull ? Refused(ErrorCode::Unavailable, session.message())
                                      : FailureFor(session.error(), false);
    if (session.code() == ErrorCode::Throttled || hashingFull) {
      // Rounds up to whole seconds with a minimum of 1: 2500 ms gives 3, and 0 gives 1, because a
      // Retry-After of 0 would not be sent at all.
      failure.retryAfterSeconds =
          static_cast<uint32_t>(std::max<int64_t>(1, (retryAfterMs + 999) / 1000));
    }
    return failure;
  }
  return Answer(200, SessionJson(*session, NowMs()), "");
}

// The session is checked before the method and the body. Changing the password and deleting the
// account also need the current password, so a token alone is not enough for them.
ApiResponse BoardApi::HandleAccount(const ApiRequest& request, const std::string& action) {
  std::string token;
  Result<std::optional<std::string>> caller = Caller(request, &token);
  if (!caller) return FailureFor(caller.error(), false);
  if (!*caller) return Refused(ErrorCode::Unauthenticated, SIGN_IN_FIRST);
  if (action == "export") {
    if (request.method != "GET") return Failure(405, METHOD_NOT_ALLOWED, "Use GET.");
    // The export needs the full user record, and Caller may have answered from memory with the id
    // alone.
    Result<BoardUser> user = board_.accounts().Authenticate(token);
    if (!user) return FailureFor(user.error(), false);
    Result<std::string> exported = AccountData::Export(board_.tree(), *user);
    if (!exported) return FailureFor(exported.error(), true);
    return Answer(200, std::move(exported).value(), "");
  }
  if (request.method != "POST") return Failure(405, METHOD_NOT_ALLOWED, "Use POST.");
  Result<Json> body = AccountBody(request.body);
  if (!body) return Refused(ErrorCode::Invalid, body.message());
  auto text = [&](const char* name) { return TextMember(*body, name); };
  auto refused = [&](const Error& error) {
    ApiResponse failure = FailureFor(error, true);
    // These store calls are given no place to report a wait, so a fixed minute is sent.
    if (error.code == ErrorCode::Throttled) failure.retryAfterSeconds = 60;
    return failure;
  };
  if (action == "password") {
    auto oldPassword = text("oldPassword");
    auto newPassword = text("newPassword");
    if (!oldPassword || !newPassword)
      return Refused(ErrorCode::Invalid, "Give oldPassword and newPassword as texts.");
    Status changed =
        board_.accounts().ChangePassword(token, *oldPassword, *newPassword, request.source);
    if (!changed) return refused(changed.error());
    Log::Info("User " + **caller + " changed their password; their other sessions ended.");
    return Answer(200, "{}", "");
  }
  auto password = text("password");
  // keepPosts has to be given outright: a missing or non-boolean value is refused before anything
  // is deleted, rather than deciding by a default what happens to the posts.
  const Json* keep = body->Find("keepPosts");
  if (!password || !keep || !keep->isBool())
    return Refused(ErrorCode::Invalid, "Give password as a text and keepPosts as true or false.");
  // The account goes first, because this step checks the password; a refusal leaves the data in
  // the tree untouched.
  Result<BoardUser> deleted = board_.accounts().DeleteAccount(token, *password, request.source);
  if (!deleted) return refused(deleted.error());
  // A failure here does not change the answer: the account no longer exists, so the client could
  // not sign in to repeat the request.
  if (Status forgotten = AccountData::Forget(board_.tree(), deleted->userId, keep->asBool());
      !forgotten) {
    // The account is gone; what is left in the tree is logged for the owner to remove.
    Log::Error("The board could not remove the data of deleted user " + deleted->userId + ": " +
               forgotten.message());
  }
  Log::Info("User " + deleted->userId + " deleted their account" +
            (keep->asBool() ? ", keeping their posts as \"deleted user\"." : " and their posts."));
  return Answer(200, "{}", "");
}

ApiResponse BoardApi::HandleReset(const ApiRequest& request, const std::string& action) {
  PasswordReset* reset = options_.passwordReset;
  const bool available = reset && reset->Available();
  // Answered before the availability check below, so a client can ask whether resets are offered
  // even when they are not.
  if (action == "reset") {
    if (request.method != "GET") return Failure(405, METHOD_NOT_ALLOWED, "Use GET.");
    return Answer(200, available ? "{\"available\":true}" : "{\"available\":false}", "");
  }
  if (!available) return Refused(ErrorCode::NotFound, PasswordReset::OFF);
  if (request.method != "POST") return Failure(405, METHOD_NOT_ALLOWED, "Use POST.");
  // Uses the same bucket as signup, signin and refresh, so switching between these endpoints gives
  // one address no extra attempts.
  if (uint32_t wait = authLimiter_.Take(request.source); wait > 0) {
    ApiResponse response = Refused(ErrorCode::Throttled, AccountStore::TOO_MANY_ATTEMPTS);
    response.retryAfterSeconds = wait;
    return response;
  }
  Result<Json> body = AccountBody(request.body);
  if (!body) return Refused(ErrorCode::Invalid, body.message());
  auto email = TextMember(*body, "email");
  if (!email) return Refused(ErrorCode::Invalid, "Give email as a text.");
  if (action == "reset-request") {
    Status requested = reset->Request(*email, request.source);
    if (!requested) {
      // For Unavailable this call still writes the log line, after which the answer is replaced so
      // that the client sees the reset's own message. A throttled request gets a fixed wait of ten
      // minutes.
      ApiResponse failure = FailureFor(requested.error(), true);
      if (requested.code() == ErrorCode::Throttled) failure.retryAfterSeconds = 600;
      if (requested.code() == ErrorCode::Unavailable)
        failure = Refused(ErrorCode::Unavailable, requested.message());
      return failure;
    }
    Json answer = Json::MakeObject();
    answer.Set("message", PasswordReset::SENT);
    return Answer(200, answer.Dump(), "");
  }
  auto code = TextMember(*body, "code");
  auto newPassword = TextMember(*body, "newPassword");
  if (!code || !newPassword)
    return Refused(ErrorCode::Invalid, "Give email, code and newPassword as texts.");
  // FailureFor is given true, so a refusal with the code Denied stays a 403 and is not turned into
  // a request to sign in, which someone resetting a password cannot do.
  if (Status confirmed = reset->Confirm(*email, *code, *newPassword); !confirmed)
    return FailureFor(confirmed.error(), true);
  return Answer(200, "{}", "");
}

ApiResponse BoardApi::HandleDb(const ApiRequest& request, const RequestTarget& target,
                               std::optional<size_t> lane) {
  std::string path;
  // Starts after "v1" and "db". With "/v1/db" the loop does not run and the path stays empty,
  // which also means the root.
  for (size_t i = 2; i < target.segments.size(); ++i) {
    const std::string& key = target.segments[i];
    if (i == 2 && key.empty() && target.segments.size() == 3) break;  // "/v1/db/": the root
    // Each segment is checked by itself before joining, since afterwards a slash inside a key
    // could not be told from a separator. An empty segment elsewhere than in "/v1/db/" comes here
    // too.
    if (Status checked = BoardPath::CheckKey(key); !checked)
      return Refused(ErrorCode::Invalid, checked.message());
    if (!path.empty()) path += '/';
    path += key;
  }
  Result<BoardPath> boardPath = BoardPath::Parse(path);
  if (!boardPath) return Refused(ErrorCode::Invalid, boardPath.message());

  std::string token;
  // Resolved before the method is looked at, so a bad or ended token is refused even where
  // signed-out callers may read.
  Result<std::optional<std::string>> caller = Caller(request, &token);
  if (!caller) return FailureFor(caller.error(), false);
  const bool signedIn = caller->has_value();

  if (request.method == "GET") {
    Result<QueryOptions> options = ParseQuery(target);
    if (!options) return Refused(ErrorCode::Invalid, options.message());
    // Only the value "1" asks for a stream; stream=0 is an ordinary read.
    const bool stream = target.Param("stream").value_or("") == "1";
    // An explicit stream=1 with a query is refused, but a client that merely accepts event streams
    // and sends a query gets the ordinary query answer.
    if (stream || (request.acceptsEventStream && options->IsWholeNode())) {
      if (!options->IsWholeNode())
        return Refused(ErrorCode::Invalid, "A stream follows a whole node; drop the query.");
      ApiResponse response = Answer(200, "", "db.stream");
      // Nothing is read here; this only describes the stream to open. The token goes along so that
      // the session can be checked again while the stream is open.
      response.stream = StreamRequest{*caller, token, *boardPath, request.lastEventId};
      return response;
    }
    Result<TreeValue> value = lane ? reads_.ReadOn(*lane, *caller, *boardPath, *options)
                                   : reads_.Read(*caller, *boardPath, *options);
    if (!value) return FailureFor(value.error(), signedIn);
    // A whole node is returned as its plain JSON value. A query's result goes through QueryJson,
    // because its order matters.
    if (options->IsWholeNode()) return Answer(200, value->ToJson(), "db.read");
    return Answer(200, QueryJson(*value), "db.query");
  }
  if (request.method == "PUT" || request.method == "DELETE") {
    if (!target.query.empty()) return Refused(ErrorCode::Invalid, "Writes take no query.");
    const std::string writer = signedIn ? "user:" + **caller : "source:" + request.source;
    const auto now = AttemptLimiter::Clock::now();
    // The cost is the body's size, so a DELETE without a body uses no bytes and is held only by
    // the number of writes. With the defaults, 4 MiB can go at once and then 256 KiB a second.
    uint32_t wait = userWriteBytes_.Take(writer, now, static_cast<double>(request.body.size()));
    // Taken only when the bytes were allowed, so a write refused for its size does not use up one
    // of the writer's turns.
    if (wait == 0) wait = userWrites_.Take(writer, now);
    if (wait > 0) {
      ApiResponse response =
          Refused(ErrorCode::Throttled, "Too many writes at once. Try again in a moment.");
      response.retryAfterSeconds = wait;
      response.route = request.method == "PUT" ? "db.write" : "db.remove";
      return response;
    }
    BoardWrite write;
    if (request.method == "PUT") {
      // Checked here so that a body nested too deeply is refused before it joins the batch with
      // other writes.
      if (!DepthWithin(request.body, options_.maxJsonDepth))
        return Refused(ErrorCode::Invalid, "The value is nested too deeply.");
      write = BoardWrite::SetJson(*boardPath, request.body);
    } else {
      write = BoardWrite::Remove(*boardPath);
    }
    // The caller goes along because the access rules are applied further on; a refusal comes back
    // as Denied, which FailureFor turns into 401 or 403 by signedIn.
    Status result = writes_.Write(*caller, std::move(write));
    const std::string route = request.method == "PUT" ? "db.write" : "db.remove";
    if (!result) {
      ApiResponse failure = FailureFor(result.error(), signedIn);
      failure.route = route;
      return failure;
    }
    return Answer(200, "{}", route);
  }
  return Failure(405, METHOD_NOT_ALLOWED, "Use GET, PUT or DELETE.");
}

}  // namespace gh
