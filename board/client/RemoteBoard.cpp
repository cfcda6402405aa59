/*
 * Joins the local store, the live streams, the session and the outbox into one board. A write goes
 * to the outbox and then into the local copy, while a read runs in turn behind the writes and
 * falls back to the local copy when the server gives no usable answer. Hooks tie the parts
 * together: streams ask the session for tokens, a stream that gets through wakes the outbox, and a
 * changed user restarts the streams. When the store cannot be opened, none of these parts exist
 * and calls that need them fail with the problem kept from opening.
 */
#include "board/client/RemoteBoard.h"

#include "board/JsonCodec.h"
#include "board/StorageProblem.h"
#include "platform/core/Json.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"

namespace gh {

// A board is returned even when its files cannot be opened. The raw error goes to the log and to
// CheckReady's detail, while openProblem_ holds the text and code that failed tasks carry.
std::shared_ptr<RemoteBoard> RemoteBoard::Open(Options options) {
  Result<std::unique_ptr<ClientStore>> store = ClientStore::Open(options.dataDir);
  std::string error;
  Error problem;
  if (!store) {
    error = store.message();
    const StorageProblem::Kind kind =
        StorageProblem::Diagnose(options.dataDir, {"remote-board.db"}, store.code());
    // A busy store is reported as Unavailable, a state that can pass; every other kind becomes
    // Internal.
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
      openProblem_(std::move(openProblem)) {
  // synced_, sessions_ and outbox_ exist exactly when store_ does, so the other methods may test
  // any one of them before using the rest.
  if (!store_) return;
  SyncedNodes::Hooks streams;
  // The hooks capture this and look up sessions_ and outbox_ when they are called, since both are
  // created further down. The same holds for endOnServer, which needs outbox_ before the
  // constructor has made it.
  streams.token = [this] { return sessions_->AccessToken(); };
  streams.refresh = [this] { sessions_->RefreshCurrent(); };
  streams.onReach = [this](bool reached) {
    // Writes kept meanwhile go out now rather than at the end of their wait.
    if (reach_.NoteStream(reached)) outbox_->ReachedAgain();
  };
  synced_ = std::make_unique<SyncedNodes>(*store_, ServerOptions(), options_.streamSilenceSeconds,
                                          std::move(streams));
  SessionKeeper::Hooks session;
  session.endOnServer = [this](const ClientStore::Session& ended) { outbox_->EndSession(ended); };
  session.changed = [this](const std::optional<BoardUser>& user) { SessionChanged(user); };
  sessions_ = std::make_unique<SessionKeeper>(*store_, ServerOptions(), reach_, std::move(session));
  outbox_ = std::make_unique<OutboxSender>(*store_, *sessions_, reach_, ServerOptions(),
                                           options_.longestRetryWaitMs);
}

// The order follows the hooks. Listeners go first, so none is told of changes during the shutdown.
// Streams stop before the session and the outbox they call into, and the session stops before the
// outbox that receives its ended sessions.
RemoteBoard::~RemoteBoard() {
  notifier_.RemoveAll();
  if (!store_) return;
  synced_->StopAll();
  sessions_->Stop();
  outbox_->Stop();
}

HttpClient::Options RemoteBoard::ServerOptions() const {
  std::string url = options_.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return HttpClient::Options{url, options_.connectTimeoutMs, options_.timeoutMs, options_.caFile};
}

size_t RemoteBoard::PendingWrites() { return outbox_ ? outbox_->Pending() : 0; }

bool RemoteBoard::HasLocalCopy(const BoardPath& path) const {
  if (!synced_) return false;
  std::optional<TreeValue> value = synced_->Read(path, QueryOptions());
  // A node known to be empty reads as null and counts as no copy, just like one that was never
  // stored.
  return value && !value->IsNull();
}

void RemoteBoard::SessionChanged(const std::optional<BoardUser>& user) {
  notifier_.NotifyAll(user);
  // Open streams were started with the previous user's token, so they are connected again to ask
  // for the present one.
  synced_->ReconnectAll();
}

// ---- accounts ---------------------------------------------------------------------------------

std::optional<BoardUser> RemoteBoard::CurrentUser() const {
  return sessions_ ? sessions_->CurrentUser() : std::nullopt;
}

int RemoteBoard::AddStateListener(StateListener listener) {
  // The current user is handed over with the listener, so the notifier has the state at the time
  // of joining and not just later changes.
  return notifier_.Add(std::move(listener), CurrentUser());
}

void RemoteBoard::RemoveStateListener(int id) {
  notifier_.Remove(id);
}

Task<BoardUser> RemoteBoard::CreateAccount(std::string email, std::string password) {
  if (!sessions_) return Task<BoardUser>::Failed(openProblem_);
  return sessions_->Begin("signup", std::move(email), std::move(password));
}

Task<BoardUser> RemoteBoard::SignIn(std::string email, std::string password) {
  if (!sessions_) return Task<BoardUser>::Failed(openProblem_);
  return sessions_->Begin("signin", std::move(email), std::move(password));
}

void RemoteBoard::SignOut() {
  if (sessions_) sessions_->SignOut();
}

namespace {

// A task of the answer's body, ended as `done`.
Task<Done> WithoutBody(const Task<std::string>& answered) {
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  // All three endings are passed on, with message and code kept for a failure, so the returned
  // task cannot stay open once the first one has ended.
  answered.ContinueOnWorker([completer](const TaskOutcome<std::string>& outcome) {
    if (outcome.Succeeded()) return completer.Succeed(Done{});
    if (outcome.Failed()) return completer.Fail(outcome.message, outcome.code);
    completer.Cancel();
  });
  return task;
}

// A task of one member of the answer's JSON object.
template <class T>
Task<T> MemberOf(const Task<std::string>& answered, std::string name,
                 std::function<std::optional<T>(const Json&)> read) {
  TaskCompleter<T> completer;
  Task<T> task = completer.task();
  answered.ContinueOnWorker([completer, name, read](const TaskOutcome<std::string>& outcome) {
    if (outcome.Failed()) return completer.Fail(outcome.message, outcome.code);
    if (!outcome.Succeeded()) return completer.Cancel();
    Result<Json> body = Json::Parse(*outcome.value);
    // An answer that is no JSON, no object, or lacks the member leaves value empty, as does a
    // member that read rejects. For "available", {"available":true} gives true, while
    // {"available":"yes"} ends in the failure below.
    const Json* member = body && body->isObject() ? body->Find(name) : nullptr;
    std::optional<T> value = member ? read(*member) : std::nullopt;
    if (!value) return completer.Fail("The board's answer could not be read.", ErrorCode::Internal);
    completer.Succeed(std::move(*value));
  });
  return task;
}

}  // namespace

Task<Done> RemoteBoard::ChangePassword(std::string oldPassword, std::string newPassword) {
  if (!sessions_) return Task<Done>::Failed(openProblem_);
  Json body = Json::MakeObject();
  body.Set("oldPassword", oldPassword);
  body.Set("newPassword", newPassword);
  return WithoutBody(sessions_->Account("POST", "password", body.Dump(), true));
}

Task<std::string> RemoteBoard::ExportAccount() {
  if (!sessions_) return Task<std::string>::Failed(openProblem_);
  return sessions_->Account("GET", "export", "", true);
}

Task<Done> RemoteBoard::DeleteAccount(std::string password, bool keepPosts) {
  if (!sessions_) return Task<Done>::Failed(openProblem_);
  Json body = Json::MakeObject();
  body.Set("password", password);
  body.Set("keepPosts", keepPosts);
  return WithoutBody(sessions_->Account("POST", "delete", body.Dump(), true, true));
}

Task<bool> RemoteBoard::ResetAvailable() {
  if (!sessions_) return Task<bool>::Failed(openProblem_);
  return MemberOf<bool>(sessions_->Account("GET", "reset", "", false), "available",
                        [](const Json& v) -> std::optional<bool> {
                          if (!v.isBool()) return std::nullopt;
                          return v.asBool();
                        });
}

Task<std::string> RemoteBoard::RequestReset(std::string email) {
  if (!sessions_) return Task<std::string>::Failed(openProblem_);
  Json body = Json::MakeObject();
  body.Set("email", email);
  return MemberOf<std::string>(sessions_->Account("POST", "reset-request", body.Dump(), false),
                               "message", [](const Json& v) -> std::optional<std::string> {
                                 if (!v.isString()) return std::nullopt;
                                 return v.asString();
                               });
}

Task<Done> RemoteBoard::ConfirmReset(std::string email, std::string code, std::string newPassword) {
  if (!sessions_) return Task<Done>::Failed(openProblem_);
  Json body = Json::MakeObject();
  body.Set("email", email);
  body.Set("code", code);
  body.Set("newPassword", newPassword);
  return WithoutBody(sessions_->Account("POST", "reset-confirm", body.Dump(), false));
}

// ---- database ---------------------------------------------------------------------------------

Task<Done> RemoteBoard::Write(BoardWrite write) {
  if (!store_) return Task<Done>::Failed(openProblem_);
  // Stays null for a write that is neither Set nor SetJson, which makes it a removal below.
  TreeValue value;
  if (write.kind == BoardWrite::Kind::SetJson) {
    // Parsed before anything is kept, so malformed JSON or JSON nested deeper than a board path
    // may go fails here and never enters the outbox.
    Result<TreeValue> parsed = JsonCodec::Parse(write.json, BoardPath::MAX_DEPTH);
    if (!parsed) return Task<Done>::Failed(parsed.error());
    value = std::move(parsed).value();
  } else if (write.kind == BoardWrite::Kind::Set) {
    value = std::move(write.value);
  }
  ClientStore::Entry entry;
  // The user is fixed when the write is issued. If someone else signs in before it is sent, it
  // still goes out under this id; without a user the id stays empty.
  if (auto user = CurrentUser()) entry.userId = user->userId;
  entry.path = write.path.ToString();
  // Setting null means removing: a Set of null and the JSON text "null" both become a Remove with
  // an empty body.
  entry.kind = value.IsNull() ? ClientStore::Entry::Kind::Remove : ClientStore::Entry::Kind::Set;
  entry.json = value.IsNull() ? std::string() : value.ToJson();
  Result<Task<Done>> sent = outbox_->Send(entry);
  if (!sent) return Task<Done>::Failed(sent.error());
  // Applied only after the outbox has accepted the entry, so a write that could not be kept does
  // not show up locally and then never reach the server.
  synced_->ApplyLocal(write.path, value);
  return *sent;
}

Task<BoardSnapshot> RemoteBoard::Read(BoardPath path, QueryOptions options) {
  if (!store_) return Task<BoardSnapshot>::Failed(openProblem_);
  TaskCompleter<BoardSnapshot> completer;
  Task<BoardSnapshot> task = completer.task();
  // Run behind the outbox, so a read issued after a write is asked of the server after that write,
  // unless the server is out of reach. The path and options are moved into the work because it
  // runs after this call has returned.
  outbox_->RunInTurn([this, completer, path = std::move(path),
                      options = std::move(options)](HttpClient& http) {
    RunRead(http, path, options, completer);
  });
  return task;
}

// Runs on the sending thread, so its tries and pauses hold back the writes and reads queued behind
// it.
void RemoteBoard::RunRead(HttpClient& http, const BoardPath& path, const QueryOptions& options,
                          const TaskCompleter<BoardSnapshot>& completer) {
  const std::string key(path.LastKey());
  std::string userId;
  if (auto user = CurrentUser()) userId = user->userId;
  const std::string target = ServerAnswer::QueryTarget(path, options);
  // The wait comes before each try but the first: three tries pause 100 ms and then 200 ms, with
  // no pause after the last.
  long wait = 100;
  // While the server is known to be out of reach, one try, so screens do not wait.
  const int tries = reach_.OutOfReach() ? 1 : options_.readTries;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) {
      if (!outbox_->Pause(std::chrono::milliseconds(wait))) return;  // stopping: canceled
      wait *= 2;
    }
    Result<HttpClient::Response> response = sessions_->SendAs(http, userId, "GET", target, "");
    if (ServerAnswer::Retryable(response)) continue;
    // A refusal is an answer, so it ends the read at once. The local copy is not used here, as it
    // could show what the server has just denied.
    if (response->status != 200) return completer.Fail(ServerAnswer::FailureOf(*response));
    // A whole node comes back as one value, while a narrowed query comes back as a list of
    // children and needs the other parser.
    Result<TreeValue> value = options.IsWholeNode() ? ServerAnswer::ParseValue(response->body)
                                                    : ServerAnswer::ParseChildren(response->body);
    if (!value) return completer.Fail(value.error());
    return completer.Succeed(BoardSnapshot(key, std::move(value).value()));
  }
  // Reached only when every try ended without a usable answer. The same options are applied to the
  // local copy, so the caller gets the same selection, perhaps of older data.
  if (std::optional<TreeValue> cached = synced_->Read(path, options))
    return completer.Succeed(BoardSnapshot(key, std::move(*cached)));
  completer.Fail(UNREACHABLE, ErrorCode::Unavailable);
}

void RemoteBoard::KeepInSync(BoardPath path, bool on) {
  if (synced_) synced_->Keep(path, on);
}

// ---- backend ----------------------------------------------------------------------------------

Task<BackendStatus> RemoteBoard::CheckReady() {
  TaskCompleter<BackendStatus> completer;
  Task<BackendStatus> task = completer.task();
  // Everything the work needs is copied first, so it does not touch this board, which may be gone
  // by the time a worker runs it.
  HttpClient::Options server = ServerOptions();
  std::string openError = openError_;
  std::string problem = openProblem_.message;
  TaskWorkers().Post([completer, server, openError, problem] {
    BackendStatus status;
    // Without usable files the server is not asked at all. The task still succeeds, because the
    // check itself worked and the status carries the bad news.
    if (!openError.empty()) {
      status.detail = openError;
      status.message = problem;
      status.filesUnusable = true;
      return completer.Succeed(status);
    }
    // A client of its own, since the outbox's connection belongs to the sending thread. This also
    // lets the check run while that thread waits between tries.
    HttpClient http(server);
    Result<HttpClient::Response> response = http.Send("GET", "/healthz");
    if (response && response->status == 200) {
      status.state = BackendStatus::State::Available;
    } else {
      status.message = UNREACHABLE;
      // The status is added only when an answer came, for example " (status 503)"; with no answer
      // the text ends after "reached".
      status.detail = "the board server at " + server.baseUrl + " cannot be reached" +
                      (response ? " (status " + std::to_string(response->status) + ")" : "");
    }
    completer.Succeed(status);
  });
  return task;
}

}  // namespace gh
