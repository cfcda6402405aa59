// BoardApi: the board's HTTP protocol (docs/board-protocol.md), apart from the transport.
// The server's front end turns each HTTP request into an ApiRequest, runs Handle on a store
// thread, and sends back the ApiResponse; a request that opens an event stream comes back with
// `stream` set, and the front end then opens it on the StreamHub.
//
// Every answer is JSON; failures are {"error":{"code":..,"message":..}}, the status and code
// chosen by the failure's ErrorCode (StatusOf; never by its message):
//   400 bad_request (bad JSON, path, value or query), 401 unauthorized (no, bad or ended
//   session; wrong password), 403 permission_denied (the access rules refuse), 404 not_found
//   (no such endpoint), 409 conflict (e-mail address taken), 413 too_large, 429 too_many_requests,
//   503 unavailable (the storage is busy or out of reach for now; with Retry-After), 500 internal.
// Messages are meant for people and never hold tokens or passwords; for 503 and 500 they are
// fixed texts, and the failure's own message (which may name a file or a database) goes to the
// server's log. The access rules and all
// validation are the board's own (Board): this class only translates.
//
// Sessions: a token found valid is remembered for SESSION_MEMORY_MS, so a busy client does not
// look it up on every request; a session ended through this process (signed out with either of
// its tokens, refreshed, or ended by a reused refresh token) is forgotten at once. An access
// token retired otherwise (ended through another server process on the same database, or
// expired) may thus still be honoured for up to that long.
//
// Threads: Handle and the other functions may be called from any number of threads at once.
// Handle blocks while the store or the password hash works.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/Board.h"
#include "board/server/AttemptLimiter.h"
#include "board/server/Metrics.h"
#include "board/server/ReadPool.h"
#include "board/server/WriteBatcher.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

struct ApiRequest {
  std::string method;         // "GET", "PUT", ...
  std::string target;         // path and query, as sent
  std::string authorization;  // the Authorization header, or empty
  std::string lastEventId;    // the Last-Event-ID header, or empty
  bool acceptsEventStream = false;
  std::string body;
  std::string source;  // the peer's address, for throttling
};

struct StreamRequest {
  std::optional<std::string> caller;
  std::string accessToken;  // empty for a signed-out stream
  BoardPath path;
  std::string lastEventId;
};

struct ApiResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  uint32_t retryAfterSeconds = 0;  // sent as Retry-After when not 0
  std::string route;               // a fixed name for the metrics ("db.read", "auth.signin")
  std::optional<StreamRequest> stream;
};

class BoardApi {
 public:
  static constexpr int64_t SESSION_MEMORY_MS = 2000;
  static constexpr size_t MOST_REMEMBERED_SESSIONS = 100000;

  struct Options {
    size_t maxJsonDepth = 32;
    uint32_t authAttemptsPerMinute = 30;
    uint32_t authAttemptBurst = 10;
    // Writes (PUT and DELETE) per user, or per source address when signed out: how many, and
    // how many bytes of body, each as a burst refilled per second. Past either, 429 with
    // Retry-After, so one user's heavy writes cannot hold everyone else's behind them.
    uint32_t userWritesPerSecond = 20;
    uint32_t userWriteBurst = 60;
    uint64_t userWriteBytesPerSecond = 256 << 10;
    uint64_t userWriteByteBurst = 4 << 20;
    // Whether HandleOnLoop may read the tree (on a local file, whose reads do not wait on a
    // network; off on PostgreSQL).
    bool readsOnLoop = true;
    // "Forgot password?" (reset-request, reset-confirm); none: those answer 404.
    class PasswordReset* passwordReset = nullptr;
  };

  // Reads go through reads, writes through writes; all must outlive the api.
  BoardApi(Board& board, ReadPool& reads, WriteBatcher& writes, Metrics& metrics,
           Options options);

  ~BoardApi();

  ApiResponse Handle(const ApiRequest& request);

  // The answer for a request that needs neither a store thread nor a look-up of its session:
  // /healthz, /metrics, and (with Options::readsOnLoop) a query of at most
  // MOST_CHILDREN_ON_LOOP children by a caller signed out or whose session this process has
  // seen lately, read on the lane's own connection (ReadPool::ReadOn). Nothing (std::nullopt)
  // for any other request, which then goes to Handle. For the server's event loops: one thread
  // per lane at a time.
  static constexpr size_t MOST_CHILDREN_ON_LOOP = 100;
  std::optional<ApiResponse> HandleOnLoop(const ApiRequest& request, size_t lane);

  // For a write whose head has come (its body not yet): the seconds its writer must wait under
  // the per-user write limits, judged from memory only (a caller whose session this process
  // has not seen lately is let through, to be judged with the body); 0 when it may go on.
  // Takes nothing. Lets the front end refuse a flood of big writes without reading them.
  uint32_t WriteWaitBeforeBody(const std::string& authorization, const std::string& source,
                               uint64_t bodyBytes);

  // Which access-token hashes (AccountStore::TokenHash) still belong to live sessions, in one
  // lookup (for the open streams of many sessions). When the lookup fails, all are taken as live.
  std::vector<bool> SessionsLive(const std::vector<std::string>& accessHashes);

  static constexpr uint32_t UNAVAILABLE_RETRY_AFTER_SECONDS = 1;

  // A failure answer.
  static ApiResponse Failure(int status, std::string_view code, const std::string& message);
  // A failure answer with the status and wire name of code.
  static ApiResponse Refused(ErrorCode code, const std::string& message);
  // The HTTP status for a code: 400, 403, 401, 404, 409, 413, 429, 503, 500.
  static int StatusOf(ErrorCode code);
  // The answer for a failure of the board, the store or the accounts, by its code: a refusal
  // of the rules answers 401 instead of 403 when signed out; Unavailable and Internal answer
  // fixed messages and log the failure's own.
  static ApiResponse FailureFor(const Error& error, bool signedIn);

  // Whether JSON text nests objects and arrays at most maxDepth deep (strings are skipped).
  static bool DepthWithin(std::string_view json, size_t maxDepth);

 private:
  ApiResponse HandleAuth(const ApiRequest& request, const std::string& action);
  // Reads through lane's connection when one is given, else through the shared ones.
  ApiResponse HandleDb(const ApiRequest& request, const struct RequestTarget& target,
                       std::optional<size_t> lane = std::nullopt);
  // Whether the caller of request is known without the store: signed out, or a session
  // remembered and not about to be forgotten.
  bool CallerKnown(const ApiRequest& request);
  // The user of the bearer token in authorization when its session is remembered for at least
  // marginMs more; nothing otherwise. Looks at memory only.
  std::optional<std::string> RememberedUser(const std::string& authorization, int64_t marginMs)
      GH_EXCLUDES(sessionsMutex_);
  // The signed-in user's own account: password (POST {oldPassword, newPassword}), delete (POST
  // {password, keepPosts}) and export (GET: AccountData::Export).
  ApiResponse HandleAccount(const ApiRequest& request, const std::string& action);
  // "Forgot password?": reset (GET {"available":bool}), reset-request (POST {email}) and
  // reset-confirm (POST {email, code, newPassword}).
  ApiResponse HandleReset(const ApiRequest& request, const std::string& action);
  // The caller named by the Authorization header: none when there is no header; an error
  // answer when the token is bad or ended.
  Result<std::optional<std::string>> Caller(const ApiRequest& request, std::string* token);

  // The user of a valid access token, remembered for a while.
  // Asks the account store outside sessionsMutex_.
  Result<std::string> Authenticate(const std::string& accessToken) GH_EXCLUDES(sessionsMutex_);

  Board& board_;
  ReadPool& reads_;
  WriteBatcher& writes_;
  Metrics& metrics_;
  const Options options_;
  AttemptLimiter authLimiter_;
  AttemptLimiter userWrites_;
  AttemptLimiter userWriteBytes_;
  struct Remembered {
    std::string userId;
    int64_t untilMs = 0;  // steady clock
  };
  Mutex sessionsMutex_;
  // By access-token hash.
  std::unordered_map<std::string, Remembered> sessions_ GH_GUARDED_BY(sessionsMutex_);
};

}  // namespace gh
