#include "board/client/RemoteBoard.h"

#include <algorithm>
#include <chrono>

#include "board/JsonCodec.h"
#include "board/StorageProblem.h"
#include "platform/board/BoardMessages.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

constexpr size_t OUTBOX_BATCH = 64;
constexpr size_t MAX_DEPTH = 64;

std::string DbTarget(const BoardPath& path) {
  return "/v1/db/" + HttpClient::EscapePath(path.ToString());
}

std::string QueryTarget(const BoardPath& path, const QueryOptions& options) {
  std::string target = DbTarget(path);
  if (options.IsWholeNode()) return target;
  std::string query = "orderBy=" + HttpClient::EscapeQueryValue(options.orderByChild);
  if (options.limit > 0) {
    query += options.limitFrom == QueryOptions::LimitFrom::First ? "&limitToFirst=" : "&limitToLast=";
    query += std::to_string(options.limit);
  }
  if (options.startAt) query += "&startAt=" + HttpClient::EscapeQueryValue(options.startAt->ToJson());
  if (options.startAt && !options.startAtKey.empty())
    query += "&startAtKey=" + HttpClient::EscapeQueryValue(options.startAtKey);
  if (options.endAt) query += "&endAt=" + HttpClient::EscapeQueryValue(options.endAt->ToJson());
  if (options.endAt && !options.endAtKey.empty())
    query += "&endAtKey=" + HttpClient::EscapeQueryValue(options.endAtKey);
  return target + "?" + query;
}

// The failure of an error answer: the server's code and message. An answer without them (from
// a proxy in between, say) is judged by its status: 408, 502, 503 and 504 pass by themselves.
Error FailureOf(const HttpClient::Response& response) {
  Result<Json> body = Json::Parse(response.body);
  if (body && body->isObject()) {
    if (const Json* error = body->Find("error"); error && error->isObject()) {
      const Json* code = error->Find("code");
      const Json* message = error->Find("message");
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

// Whether the request is worth sending again later: no answer at all (the server is out of
// reach, or the answer was lost), or a failure that passes by itself (busy, throttled).
bool Retryable(const Result<HttpClient::Response>& response) {
  return !response || (response->status != 200 && gh::Retryable(FailureOf(*response).code));
}

Result<ClientStore::Session> ParseSession(const std::string& text) {
  Result<Json> body = Json::Parse(text);
  if (!body || !body->isObject()) return Error{"The board sent an answer that is not valid."};
  auto field = [&](const char* name) -> const Json* { return body->Find(name); };
  const Json *uid = field("uid"), *email = field("email"), *created = field("createdAtMs"),
             *token = field("token"), *refresh = field("refreshToken");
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

Result<TreeValue> ParseValue(const std::string& text) {
  return JsonCodec::Parse(text, MAX_DEPTH);
}

Result<TreeValue> ParseChildren(const std::string& text) {
  Result<Json> body = Json::Parse(text);
  const Json* children = body && body->isObject() ? body->Find("children") : nullptr;
  if (!children || !children->isArray()) return Error{"The board sent an answer that is not valid."};
  TreeValue result = TreeValue::Object();
  for (const Json& pair : children->items()) {
    if (!pair.isArray() || pair.items().size() != 2 || !pair.items()[0].isString())
      return Error{"The board sent an answer that is not valid."};
    Result<TreeValue> value = ParseValue(pair.items()[1].Dump());
    if (!value) return value.error();
    result.members().push_back(TreeMember{pair.items()[0].asString(), std::move(value).value()});
  }
  return result;
}

}  // namespace

std::shared_ptr<RemoteBoard> RemoteBoard::Open(Options options) {
  Result<std::unique_ptr<ClientStore>> store = ClientStore::Open(options.dataDir);
  std::string error;
  Error problem;
  if (!store) {
    error = store.message();
    const StorageProblem::Kind kind =
        StorageProblem::Diagnose(options.dataDir, {"remote-board.db"}, store.code());
    const bool passes = kind == StorageProblem::Kind::Busy;
    problem = Error{StorageProblem::Text(kind), passes ? ErrorCode::Unavailable : ErrorCode::Internal};
    Log::Error("The board client could not open its files: " + error);
  }
  return std::make_shared<RemoteBoard>(std::move(options),
                                       store ? std::move(store).value() : nullptr, std::move(error),
                                       std::move(problem));
}

RemoteBoard::RemoteBoard(Options options, std::unique_ptr<ClientStore> store,
                         std::string openError, Error openProblem)
    : options_(std::move(options)),
      store_(std::move(store)),
      openError_(std::move(openError)),
      openProblem_(std::move(openProblem)),
      cache_(store_.get()) {
  if (store_) {
    if (Result<std::string> userId = store_->CurrentUser(); userId && !userId->empty()) {
      if (auto session = store_->LoadSession(*userId); session && *session) current_ = **session;
    }
    if (auto pending = store_->Pending(0, 1 << 30); pending && !pending->empty())
      entriesBeforeStart_ = pending->back().id;
  }
  requestThread_ = std::thread([this] { RunRequests(); });
}

RemoteBoard::~RemoteBoard() {
  notifier_.RemoveAll();
  {
    std::lock_guard lock(syncedMutex_);
    synced_.clear();  // stops the streams
  }
  accountWorker_.Stop();
  {
    std::lock_guard lock(requestMutex_);
    stopping_ = true;
  }
  requestWake_.notify_all();
  requestThread_.join();
}

void RemoteBoard::InstallAsDefault() {
  auto self = std::static_pointer_cast<RemoteBoard>(BoardDatabase::shared_from_this());
  BoardAccounts::SetDefault(self);
  BoardDatabase::SetDefault(self);
  BoardBackend::SetDefault(self);
}

HttpClient::Options RemoteBoard::ServerOptions() const {
  std::string url = options_.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return HttpClient::Options{url, options_.connectTimeoutMs, options_.timeoutMs, options_.caFile};
}

size_t RemoteBoard::PendingWrites() {
  if (!store_) return 0;
  Result<size_t> count = store_->PendingCount();
  return count ? *count : 0;
}

bool RemoteBoard::HasLocalCopy(const BoardPath& path) const {
  std::optional<TreeValue> value = cache_.Read(path, QueryOptions());
  return value && !value->IsNull();
}

void RemoteBoard::Wake() {
  {
    std::lock_guard lock(requestMutex_);
    outboxWaiting_ = true;
  }
  requestWake_.notify_all();
}

void RemoteBoard::NoteReach(const Result<HttpClient::Response>& response) {
  outOfReach_ = !response || (response->status != 200 &&
                              FailureOf(*response).code == ErrorCode::Unavailable);
}

// ---- sessions ---------------------------------------------------------------------------------

void RemoteBoard::BeginSession(const ClientStore::Session& session) {
  std::optional<ClientStore::Session> previous;
  {
    std::lock_guard lock(sessionMutex_);
    previous = std::move(current_);
    current_ = session;
    (void)store_->SaveSession(session);
    (void)store_->SetCurrentUser(session.user.userId);
  }
  if (previous && previous->refreshToken != session.refreshToken) {
    // The earlier session ends on the server after the writes issued under it.
    ClientStore::Entry end;
    end.userId = previous->user.userId;
    end.kind = ClientStore::Entry::Kind::SignOut;
    end.json = previous->refreshToken;
    (void)store_->Append(end);
    Wake();
  }
  notifier_.NotifyAll(session.user);
  ReconnectStreams();
}

void RemoteBoard::EndSessionLocally(const std::string& userId) {
  {
    std::lock_guard lock(sessionMutex_);
    if (!current_ || current_->user.userId != userId) return;
    current_.reset();
    (void)store_->SetCurrentUser("");
  }
  Log::Warning("The board session ended; signed out.");
  notifier_.NotifyAll(std::nullopt);
  ReconnectStreams();
}

Result<ClientStore::Session> RemoteBoard::RefreshSession(HttpClient& http,
                                                         const std::string& userId,
                                                         const std::string& usedToken) {
  std::lock_guard lock(refreshMutex_);
  Result<std::optional<ClientStore::Session>> stored = store_->LoadSession(userId);
  if (!stored) return stored.error();
  if (!*stored) return Error{BoardMessages::SESSION_ENDED, ErrorCode::Unauthenticated};
  if ((*stored)->accessToken != usedToken) return **stored;  // refreshed meanwhile
  Json body = Json::MakeObject();
  body.Set("refreshToken", (*stored)->refreshToken);
  Result<HttpClient::Response> response = http.Send("POST", "/v1/auth/refresh", body.Dump());
  if (Retryable(response)) return Error{UNREACHABLE, ErrorCode::Unavailable};
  if (response->status != 200) {
    Error refused = FailureOf(*response);
    if (refused.code != ErrorCode::Unauthenticated) return refused;  // the session may live on
    EndSessionLocally(userId);
    (void)store_->ForgetUnusedSessions();
    return refused;
  }
  Result<ClientStore::Session> session = ParseSession(response->body);
  if (!session) return session.error();
  (void)store_->SaveSession(*session);
  {
    std::lock_guard sessionLock(sessionMutex_);
    if (current_ && current_->user.userId == userId) current_ = *session;
  }
  return session;
}

Result<HttpClient::Response> RemoteBoard::SendAs(HttpClient& http, const std::string& userId,
                                                 const std::string& method,
                                                 const std::string& target,
                                                 const std::string& body) {
  std::string token;
  if (!userId.empty()) {
    Result<std::optional<ClientStore::Session>> session = store_->LoadSession(userId);
    if (session && *session) token = (*session)->accessToken;
  }
  Result<HttpClient::Response> response = http.Send(method, target, body, token);
  NoteReach(response);
  if (!response || response->status != 401 || token.empty()) return response;
  Result<ClientStore::Session> refreshed = RefreshSession(http, userId, token);
  if (!refreshed) {
    if (refreshed.code() == ErrorCode::Unavailable) return Error{UNREACHABLE, ErrorCode::Unavailable};
    return response;
  }
  response = http.Send(method, target, body, refreshed->accessToken);
  NoteReach(response);
  return response;
}

// ---- accounts ---------------------------------------------------------------------------------

std::optional<BoardUser> RemoteBoard::CurrentUser() const {
  std::lock_guard lock(sessionMutex_);
  if (!current_) return std::nullopt;
  return current_->user;
}

int RemoteBoard::AddStateListener(StateListener listener) {
  return notifier_.Add(std::move(listener), CurrentUser());
}

void RemoteBoard::RemoveStateListener(int id) {
  notifier_.Remove(id);
}

Task<BoardUser> RemoteBoard::StartAccountRequest(std::string action, std::string email,
                                                 std::string password) {
  TaskCompleter<BoardUser> completer;
  Task<BoardUser> task = completer.task();
  if (!store_) {
    completer.Fail(openProblem_);
    return task;
  }
  accountWorker_.Post([this, completer, action = std::move(action), email = std::move(email),
                  password = std::move(password)] {
    HttpClient http(ServerOptions());
    Json body = Json::MakeObject();
    body.Set("email", email);
    body.Set("password", password);
    Result<HttpClient::Response> response = http.Send("POST", "/v1/auth/" + action, body.Dump());
    NoteReach(response);
    if (!response) return completer.Fail(UNREACHABLE, ErrorCode::Unavailable);
    if (response->status != 200) return completer.Fail(FailureOf(*response));
    Result<ClientStore::Session> session = ParseSession(response->body);
    if (!session) return completer.Fail(session.message());
    BeginSession(*session);
    completer.Succeed(session->user);
  });
  return task;
}

Task<BoardUser> RemoteBoard::CreateAccount(std::string email, std::string password) {
  return StartAccountRequest("signup", std::move(email), std::move(password));
}

Task<BoardUser> RemoteBoard::SignIn(std::string email, std::string password) {
  return StartAccountRequest("signin", std::move(email), std::move(password));
}

void RemoteBoard::SignOut() {
  std::optional<ClientStore::Session> ended;
  {
    std::lock_guard lock(sessionMutex_);
    if (!current_ || !store_) return;
    ended = std::move(current_);
    current_.reset();
    (void)store_->SetCurrentUser("");
  }
  ClientStore::Entry end;
  end.userId = ended->user.userId;
  end.kind = ClientStore::Entry::Kind::SignOut;
  end.json = ended->refreshToken;
  (void)store_->Append(end);
  Wake();
  notifier_.NotifyAll(std::nullopt);
  ReconnectStreams();
}

// ---- database ---------------------------------------------------------------------------------

Task<Done> RemoteBoard::Write(BoardWrite write) {
  if (!store_) return Task<Done>::Failed(openProblem_);
  TreeValue value;
  if (write.kind == BoardWrite::Kind::SetJson) {
    Result<TreeValue> parsed = JsonCodec::Parse(write.json, BoardPath::MAX_DEPTH);
    if (!parsed) return Task<Done>::Failed(parsed.error());
    value = std::move(parsed).value();
  } else if (write.kind == BoardWrite::Kind::Set) {
    value = std::move(write.value);
  }
  ClientStore::Entry entry;
  if (auto user = CurrentUser()) entry.userId = user->userId;
  entry.path = write.path.ToString();
  entry.kind = value.IsNull() ? ClientStore::Entry::Kind::Remove : ClientStore::Entry::Kind::Set;
  entry.json = value.IsNull() ? std::string() : value.ToJson();
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  {
    // Appended under the request lock, so the delivering thread sees the task with the entry.
    std::lock_guard lock(requestMutex_);
    Result<int64_t> id = store_->Append(entry);
    if (!id) {
      Log::Error("The board client could not keep a write in its outbox: " + id.message());
      return Task<Done>::Failed("The write could not be kept on this device.", id.code());
    }
    writeTasks_.emplace(*id, completer);
    outboxWaiting_ = true;
  }
  cache_.ApplyLocal(write.path, value);
  requestWake_.notify_all();
  return task;
}

Task<BoardSnapshot> RemoteBoard::Read(BoardPath path, QueryOptions options) {
  if (!store_) return Task<BoardSnapshot>::Failed(openProblem_);
  ReadRequest request{std::move(path), std::move(options), {}};
  Task<BoardSnapshot> task = request.completer.task();
  {
    std::lock_guard lock(requestMutex_);
    reads_.push_back(std::move(request));
  }
  requestWake_.notify_all();
  return task;
}

void RemoteBoard::RunRequests() {
  HttpClient http(ServerOptions());
  long wait = 500;
  auto retryAt = std::chrono::steady_clock::now();
  for (;;) {
    std::optional<ReadRequest> read;
    bool deliver = false;
    {
      std::unique_lock lock(requestMutex_);
      auto due = [&] {
        if (reachedAgain_) {
          reachedAgain_ = false;
          retryAt = std::chrono::steady_clock::now();
          wait = 500;
        }
        return stopping_ || !reads_.empty() ||
               (outboxWaiting_ && std::chrono::steady_clock::now() >= retryAt);
      };
      while (!due()) {
        if (outboxWaiting_) {
          requestWake_.wait_until(lock, retryAt);
        } else {
          requestWake_.wait(lock);
        }
      }
      if (stopping_) return;  // unanswered tasks end canceled; the outbox stays on disk
      deliver = outboxWaiting_ && std::chrono::steady_clock::now() >= retryAt;
      if (!reads_.empty()) {
        read = std::move(reads_.front());
        reads_.pop_front();
      }
    }
    if (deliver || read) {
      // Writes issued before a read go first (unless the server is out of reach).
      if (DeliverOutbox(http) == Delivery::Offline) {
        retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
        wait = std::min(wait * 2, options_.longestRetryWaitMs);
      } else {
        wait = 500;
      }
    }
    if (read) RunRead(http, *read);
  }
}

RemoteBoard::Delivery RemoteBoard::DeliverOutbox(HttpClient& http) {
  int64_t after = 0;
  for (;;) {
    Result<std::vector<ClientStore::Entry>> entries = store_->Pending(after, OUTBOX_BATCH);
    if (!entries) {
      Log::Error("The board client cannot read its outbox: " + entries.message());
      return Delivery::Offline;
    }
    if (entries->empty()) {
      std::lock_guard lock(requestMutex_);
      // Entries appended since the query are picked up by the next round.
      Result<size_t> left = store_->PendingCount();
      if (left && *left == 0) outboxWaiting_ = false;
      return Delivery::Done;
    }
    for (const ClientStore::Entry& entry : *entries) {
      after = entry.id;
      Result<HttpClient::Response> response = Error{""};
      if (entry.kind == ClientStore::Entry::Kind::SignOut) {
        Json body = Json::MakeObject();
        body.Set("refreshToken", entry.json);
        response = http.Send("POST", "/v1/auth/signout", body.Dump());
        NoteReach(response);
        if (Retryable(response)) return Delivery::Offline;
        (void)store_->Remove(entry.id);
        (void)store_->ForgetUnusedSessions();
        continue;
      }
      Result<BoardPath> path = BoardPath::Parse(entry.path);
      const bool set = entry.kind == ClientStore::Entry::Kind::Set;
      bool maybeArrived;
      {
        std::lock_guard lock(requestMutex_);
        maybeArrived = entry.id <= entriesBeforeStart_ || triedEntries_.count(entry.id) > 0;
        triedEntries_.insert(entry.id);
      }
      response = SendAs(http, entry.userId, set ? "PUT" : "DELETE", DbTarget(*path), entry.json);
      if (Retryable(response)) return Delivery::Offline;
      Status outcome = Ok();
      if (response->status != 200) {
        outcome = FailureOf(*response);
        if (maybeArrived && outcome.code() == ErrorCode::Denied) {
          // The first try may have been applied with its answer lost: look.
          Result<HttpClient::Response> now = SendAs(http, entry.userId, "GET", DbTarget(*path), "");
          if (Retryable(now)) return Delivery::Offline;
          Result<TreeValue> stored = now->status == 200 ? ParseValue(now->body) : Error{""};
          Result<TreeValue> wanted = set ? ParseValue(entry.json) : Result<TreeValue>(TreeValue());
          if (stored && wanted && *stored == *wanted) outcome = Ok();
        }
      }
      if (!outcome) {
        Log::Warning("The board refused a write to \"" + entry.path + "\": " + outcome.message());
      }
      std::optional<TaskCompleter<Done>> completer;
      {
        std::lock_guard lock(requestMutex_);
        (void)store_->Remove(entry.id);
        triedEntries_.erase(entry.id);
        if (auto found = writeTasks_.find(entry.id); found != writeTasks_.end()) {
          completer = std::move(found->second);
          writeTasks_.erase(found);
        }
      }
      if (completer) {
        if (outcome) {
          completer->Succeed(Done{});
        } else {
          completer->Fail(outcome.error());
        }
      }
    }
  }
}

void RemoteBoard::RunRead(HttpClient& http, ReadRequest& request) {
  const std::string key(request.path.LastKey());
  std::string userId;
  if (auto user = CurrentUser()) userId = user->userId;
  const std::string target = QueryTarget(request.path, request.options);
  long wait = 100;
  const int tries = outOfReach_ ? 1 : options_.readTries;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) {
      std::unique_lock lock(requestMutex_);
      if (requestWake_.wait_for(lock, std::chrono::milliseconds(wait), [&] { return stopping_; }))
        return;
      wait *= 2;
    }
    Result<HttpClient::Response> response = SendAs(http, userId, "GET", target, "");
    if (Retryable(response)) continue;
    if (response->status != 200) return request.completer.Fail(FailureOf(*response));
    Result<TreeValue> value = request.options.IsWholeNode() ? ParseValue(response->body)
                                                            : ParseChildren(response->body);
    if (!value) return request.completer.Fail(value.error());
    return request.completer.Succeed(BoardSnapshot(key, std::move(value).value()));
  }
  if (std::optional<TreeValue> cached = cache_.Read(request.path, request.options))
    return request.completer.Succeed(BoardSnapshot(key, std::move(*cached)));
  request.completer.Fail(UNREACHABLE, ErrorCode::Unavailable);
}

// ---- kept-synced nodes ------------------------------------------------------------------------

void RemoteBoard::KeepInSync(BoardPath path, bool on) {
  if (!store_) return;
  std::unique_ptr<EventStreamClient> stopped;
  std::lock_guard lock(syncedMutex_);
  Synced& synced = synced_[path.ToString()];
  if (on) {
    cache_.Keep(path);
    if (++synced.holders > 1) return;
    ReapplyOutbox(path);  // a copy stored by an earlier run lacks the writes still queued
    EventStreamClient::Callbacks callbacks;
    callbacks.token = [this] {
      std::lock_guard sessionLock(sessionMutex_);
      return current_ ? current_->accessToken : std::string();
    };
    callbacks.refresh = [this] {
      std::string userId, token;
      {
        std::lock_guard sessionLock(sessionMutex_);
        if (!current_) return;
        userId = current_->user.userId;
        token = current_->accessToken;
      }
      HttpClient http(ServerOptions());
      (void)RefreshSession(http, userId, token);
    };
    callbacks.onEvent = [this, path](const StreamEvent& event) { OnStreamEvent(path, event); };
    callbacks.onReach = [this](bool reached) {
      const bool wasOut = outOfReach_.exchange(!reached);
      if (reached && wasOut) {
        // Writes kept meanwhile go out now rather than at the end of their wait.
        {
          std::lock_guard lock(requestMutex_);
          outboxWaiting_ = true;
          reachedAgain_ = true;
        }
        requestWake_.notify_all();
      }
    };
    synced.stream = std::make_unique<EventStreamClient>(
        ServerOptions(), DbTarget(path) + "?stream=1", options_.streamSilenceSeconds,
        std::move(callbacks));
  } else if (synced.holders > 0) {
    cache_.Drop(path);
    if (--synced.holders == 0) {
      stopped = std::move(synced.stream);
      synced_.erase(path.ToString());
    }
  }
}

void RemoteBoard::ReconnectStreams() {
  std::lock_guard lock(syncedMutex_);
  for (auto& [path, synced] : synced_)
    if (synced.stream) synced.stream->Reconnect();
}

void RemoteBoard::OnStreamEvent(const BoardPath& root, const StreamEvent& event) {
  if (event.type != "set" && event.type != "remove") return;
  Result<Json> data = Json::Parse(event.data);
  const Json* relative = data && data->isObject() ? data->Find("path") : nullptr;
  if (!relative || !relative->isString()) return;
  Result<BoardPath> path = BoardPath::Parse(relative->asString());
  if (!path) return;
  TreeValue value;
  if (event.type == "set") {
    const Json* json = data->Find("value");
    if (!json) return;
    Result<TreeValue> parsed = ParseValue(json->Dump());
    if (!parsed) return;
    value = std::move(parsed).value();
  }
  cache_.Apply(root, *path, std::move(value));
  // The server's whole value does not hold the writes still in the outbox: lay them on top.
  if (path->IsRoot()) ReapplyOutbox(root);
}

void RemoteBoard::ReapplyOutbox(const BoardPath& root) {
  Result<std::vector<ClientStore::Entry>> entries = store_->Pending(0, 1 << 20);
  if (!entries) return;
  for (const ClientStore::Entry& entry : *entries) {
    if (entry.kind == ClientStore::Entry::Kind::SignOut) continue;
    Result<BoardPath> path = BoardPath::Parse(entry.path);
    if (!path || !(path->IsWithin(root) || root.IsWithin(*path))) continue;
    Result<TreeValue> value = entry.kind == ClientStore::Entry::Kind::Set
                                  ? ParseValue(entry.json)
                                  : Result<TreeValue>(TreeValue());
    if (value) cache_.ApplyLocal(*path, *value);
  }
}

// ---- backend ----------------------------------------------------------------------------------

Task<BackendStatus> RemoteBoard::CheckReady() {
  TaskCompleter<BackendStatus> completer;
  Task<BackendStatus> task = completer.task();
  HttpClient::Options server = ServerOptions();
  std::string openError = openError_;
  std::string problem = openProblem_.message;
  WorkerPool::Shared().Post([completer, server, openError, problem] {
    BackendStatus status;
    if (!openError.empty()) {
      status.detail = openError;
      status.message = problem;
      status.filesUnusable = true;
      return completer.Succeed(status);
    }
    HttpClient http(server);
    Result<HttpClient::Response> response = http.Send("GET", "/healthz");
    if (response && response->status == 200) {
      status.state = BackendStatus::State::Available;
    } else {
      status.message = UNREACHABLE;
      status.detail = "the board server at " + server.baseUrl + " cannot be reached" +
                      (response ? " (status " + std::to_string(response->status) + ")" : "");
    }
    completer.Succeed(status);
  });
  return task;
}

}  // namespace gh
