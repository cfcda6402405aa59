/*
 * Connects the app's account, database and backend calls to a Board in this process, and keeps the
 * signed-in session in memory and on disk. Sign-up and sign-in run on accountWork_ and end in
 * BeginSession; the other requests go through writes_ to the single request thread, carrying the
 * access token they were issued with. There ResolveCaller turns the token into a user id, renewing
 * or dropping the session on the way. These threads and the callers share user_ and credentials_,
 * which are guarded by sessionMutex_; listeners are notified after the lock is released. Without
 * an open board writes_ is null, so requests check board_ before using it.
 */
#include "board/EmbeddedBoard.h"

#include "board/AccountData.h"
#include "board/ModeratorList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "board/StorageProblem.h"
#include "platform/board/BoardMessages.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

constexpr const char* LOCAL_SOURCE = "local";

}  // namespace

// An empty XDG_DATA_HOME counts as unset. Without HOME as well, the folder is relative to the
// working directory: ./.local/share/ghosthunt.
std::string EmbeddedBoard::DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return (std::filesystem::path(xdg) / "ghosthunt").string();
  }
  const char* home = std::getenv("HOME");
  return (std::filesystem::path(home ? home : ".") / ".local" / "share" / "ghosthunt").string();
}

// Returns an object even when the board fails to open, so the app can run and report the cause:
// board_ is then null and openProblem_ holds the text for the user. The saved session is resumed
// before the object is handed out, so no listener or request can run alongside it.
std::shared_ptr<EmbeddedBoard> EmbeddedBoard::Open(Options options) {
  // Copied first, because options is moved into Board::Open and the folder is needed again for the
  // diagnosis and for the session file.
  std::string dataDir = options.dataDir;
  Result<std::unique_ptr<Board>> board = Board::Open(std::move(options));
  std::string error;
  Error problem;
  if (!board) {
    error = board.message();
    const StorageProblem::Kind kind =
        StorageProblem::Diagnose(dataDir, {"board.db", "accounts.db"}, board.code());
    // A busy database may be free at the next try, hence Unavailable; the other kinds are reported
    // as Internal.
    const bool passes = kind == StorageProblem::Kind::Busy;
    problem = Error{StorageProblem::Text(kind), passes ? ErrorCode::Unavailable : ErrorCode::Internal};
    Log::Error("The board could not be opened: " + error);
  }
  auto embedded = std::make_shared<EmbeddedBoard>(
      std::move(dataDir), board ? std::move(board).value() : nullptr, std::move(error),
      std::move(problem));
  if (embedded->board_) embedded->ResumeSavedSession();
  return embedded;
}

EmbeddedBoard::EmbeddedBoard(std::string dataDir, std::unique_ptr<Board> board,
                             std::string openError, Error openProblem)
    : dataDir_(std::move(dataDir)),
      board_(std::move(board)),
      openError_(std::move(openError)),
      openProblem_(std::move(openProblem)) {
  // The callback holds a bare this, so the request queue has to stop before the members are
  // destroyed, which the destructor sees to.
  if (board_) {
    writes_ = std::make_unique<WriteGrouper>(
        *board_, requests_, [this](const Session& session) { return ResolveCaller(session); });
  }
}

// The order matters. Listeners go first, as work drained below may still change the session. A
// sign-in that is still running can post a session end through writes_, so accountWork_ stops
// before requests_, whose remaining tasks then run while board_ and writes_ exist. Left to the
// members' own destructors, writes_ would go before requests_ had drained.
EmbeddedBoard::~EmbeddedBoard() {
  notifier_.RemoveAll();
  accountWork_.Stop();
  requests_.Stop();
}

// ---- sessions ---------------------------------------------------------------------------------

void EmbeddedBoard::SaveRefreshToken(const std::string& token) {
  const std::string path = (std::filesystem::path(dataDir_) / "session").string();
  // An empty token means signed out. The error_code overload keeps a failed removal from throwing.
  if (token.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return;
  }
  // Written beside the file and then renamed over it, so that an interruption leaves the old token
  // or the new one, not half of one.
  const std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log::Warning("The board could not keep the session in " + path + "; sign in again next time.");
    return;
  }
  // A short write counts as a failure. The fsync comes before the rename, since otherwise the new
  // name could reach the disk ahead of the contents.
  bool written = ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  std::error_code ec;
  if (written) std::filesystem::rename(temporary, path, ec);
  // Either failure costs only the sign-in after a restart; the credentials in memory are not
  // affected.
  if (!written || ec) {
    std::filesystem::remove(temporary, ec);
    Log::Warning("The board could not keep the session in " + path + "; sign in again next time.");
  }
}

// Reads the first line of the session file as a refresh token and trades it for a new session. A
// missing file or an empty line leaves the user signed out.
void EmbeddedBoard::ResumeSavedSession() {
  std::ifstream file(std::filesystem::path(dataDir_) / "session");
  std::string token;
  if (!file || !std::getline(file, token) || token.empty()) return;
  Result<AccountStore::Session> session = board_->accounts().Refresh(token);
  MutexLock lock(sessionMutex_);
  if (!session) {
    SaveRefreshToken("");
    return;
  }
  user_ = session->user;
  credentials_ = Credentials{session->accessToken, session->refreshToken};
  // The file has to follow each refresh, because the next start presents the token it finds there.
  SaveRefreshToken(session->refreshToken);
}

// Installs the new session in memory and on disk under one lock, then retires the one it replaces.
// Signing in while signed in thus ends the earlier session, but behind the requests already
// queued.
void EmbeddedBoard::BeginSession(const AccountStore::Session& session) {
  std::optional<Credentials> previous;
  {
    MutexLock lock(sessionMutex_);
    previous = std::move(credentials_);
    user_ = session.user;
    credentials_ = Credentials{session.accessToken, session.refreshToken};
    SaveRefreshToken(session.refreshToken);
  }
  if (previous) EndSessionLater(previous->refreshToken);
  // The lock is released by now: a listener that calls CurrentUser takes the same mutex.
  notifier_.NotifyAll(session.user);
}

void EmbeddedBoard::EndSessionLater(std::string refreshToken) {
  writes_->Post([this, token = std::move(refreshToken)] {
    (void)board_->accounts().SignOut(token);
  });
}

// Tries the request's own token first, without the lock. After that the lock is held through the
// refresh, so that no sign-in or sign-out can replace credentials_ between the check and the
// update. A result of none means that the request is handled as signed out.
std::optional<std::string> EmbeddedBoard::ResolveCaller(const Session& session) {
  if (!session) return std::nullopt;
  AccountStore& accounts = board_->accounts();
  if (Result<BoardUser> user = accounts.Authenticate(*session)) return user->userId;
  // The access token ran out: refresh it if this is still the session in use.
  {
    MutexLock lock(sessionMutex_);
    if (credentials_ && credentials_->accessToken != *session) {
      // Already refreshed for a later request: judge this one with the current session if it
      // belongs to the same user.
      if (Result<BoardUser> user = accounts.Authenticate(credentials_->accessToken))
        return user->userId;
      return std::nullopt;
    }
    if (!credentials_) return std::nullopt;
    // The request's session is the one in use, so its refresh token is the current one.
    Result<AccountStore::Session> refreshed = accounts.Refresh(credentials_->refreshToken);
    // Only the tokens change here. user_ already holds this user, so listeners have nothing to
    // hear.
    if (refreshed) {
      credentials_ = Credentials{refreshed->accessToken, refreshed->refreshToken};
      SaveRefreshToken(refreshed->refreshToken);
      return refreshed->user.userId;
    }
    // The session ended elsewhere: this device is signed out now.
    credentials_.reset();
    user_.reset();
    SaveRefreshToken("");
  }
  // Only a failed refresh gets here; the other cases have returned above.
  Log::Warning("The board session ended; signed out.");
  notifier_.NotifyAll(std::nullopt);
  return std::nullopt;
}

// ---- accounts ---------------------------------------------------------------------------------

std::optional<BoardUser> EmbeddedBoard::CurrentUser() const {
  MutexLock lock(sessionMutex_);
  return user_;
}

EmbeddedBoard::Session EmbeddedBoard::CurrentSession() const {
  MutexLock lock(sessionMutex_);
  if (!credentials_) return std::nullopt;
  return credentials_->accessToken;
}

int EmbeddedBoard::AddStateListener(StateListener listener) {
  return notifier_.Add(std::move(listener), CurrentUser());
}

void EmbeddedBoard::RemoveStateListener(int id) {
  notifier_.Remove(id);
}

Task<BoardUser> EmbeddedBoard::CreateAccount(std::string email, std::string password) {
  TaskCompleter<BoardUser> completer;
  Task<BoardUser> task = completer.task();
  accountWork_.Post([this, completer, email = std::move(email), password = std::move(password)] {
    if (!board_) return completer.Fail(openProblem_);
    Result<AccountStore::Session> session = board_->accounts().CreateAccount(email, password);
    if (!session) return completer.Fail(session.error());
    // The session is installed before the task completes, so code that continues from the task
    // already finds CurrentUser set. The moderator step lies between the two, and its failure is
    // only logged, since the account exists by then.
    BeginSession(*session);
    // This device's board is its first user's: they moderate it from the sign-up's answer on.
    if (Result<bool> first = ModeratorList::AddIfNone(board_->tree(), session->user); !first)
      Log::Warning("Could not make the board's first account its moderator: " + first.message());
    else if (*first)
      Log::Info("The board's first account moderates it.");
    completer.Succeed(session->user);
  });
  return task;
}

// Works like CreateAccount without the moderator step. A refused sign-in leaves the current
// session as it was, since BeginSession runs only on success.
Task<BoardUser> EmbeddedBoard::SignIn(std::string email, std::string password) {
  TaskCompleter<BoardUser> completer;
  Task<BoardUser> task = completer.task();
  accountWork_.Post([this, completer, email = std::move(email), password = std::move(password)] {
    if (!board_) return completer.Fail(openProblem_);
    Result<AccountStore::Session> session =
        board_->accounts().SignIn(email, password, LOCAL_SOURCE);
    if (!session) return completer.Fail(session.error());
    BeginSession(*session);
    completer.Succeed(session->user);
  });
  return task;
}

// Callers see the sign-out at once, while the board's session ends later on the request thread. A
// second call finds no credentials and returns without notifying.
void EmbeddedBoard::SignOut() {
  std::optional<Credentials> ended;
  {
    MutexLock lock(sessionMutex_);
    if (!credentials_) return;
    ended = std::move(credentials_);
    // Moving from an optional leaves it engaged with moved-from strings, so it has to be reset
    // before CurrentSession can report none.
    credentials_.reset();
    user_.reset();
    SaveRefreshToken("");
  }
  // The session ends after the requests issued while it was signed in.
  if (writes_) EndSessionLater(ended->refreshToken);
  notifier_.NotifyAll(std::nullopt);
}

void EmbeddedBoard::AsAccount(std::function<void(const std::string& accessToken)> run,
                              std::function<void(const Error&)> fail) {
  if (!board_) return fail(openProblem_);
  // Checked before queueing so that a signed-out user is told to sign in; the queued part would
  // report an ended session instead.
  if (!CurrentSession()) return fail(Error{BoardMessages::SIGN_IN_FIRST, ErrorCode::Unauthenticated});
  Enqueue([this, run = std::move(run), fail = std::move(fail)](
              const std::optional<std::string>& caller) {
    std::string token;
    {
      // Read after ResolveCaller, which may just have renewed the access token. An empty token
      // stands for no session.
      MutexLock lock(sessionMutex_);
      if (caller && credentials_) token = credentials_->accessToken;
    }
    if (token.empty()) return fail(Error{BoardMessages::SESSION_ENDED, ErrorCode::Unauthenticated});
    // Runs outside the lock, because the work that DeleteAccount passes in takes sessionMutex_
    // itself.
    run(token);
  });
}

Task<Done> EmbeddedBoard::ChangePassword(std::string oldPassword, std::string newPassword) {
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  AsAccount(
      [this, completer, oldPassword = std::move(oldPassword),
       newPassword = std::move(newPassword)](const std::string& token) {
        Status changed =
            board_->accounts().ChangePassword(token, oldPassword, newPassword, LOCAL_SOURCE);
        if (!changed) return completer.Fail(changed.error());
        completer.Succeed(Done{});
      },
      [completer](const Error& error) { completer.Fail(error); });
  return task;
}

// Runs behind the requests issued before it, so the export covers the writes among them.
Task<std::string> EmbeddedBoard::ExportAccount() {
  TaskCompleter<std::string> completer;
  Task<std::string> task = completer.task();
  AsAccount(
      [this, completer](const std::string& token) {
        Result<BoardUser> user = board_->accounts().Authenticate(token);
        if (!user) return completer.Fail(user.error());
        Result<std::string> exported = AccountData::Export(board_->tree(), *user);
        if (!exported) return completer.Fail(exported.error());
        completer.Succeed(std::move(exported).value());
      },
      [completer](const Error& error) { completer.Fail(error); });
  return task;
}

// The account goes first and its data on the board second, so a refusal by the account store stops
// the deletion before any board data is touched. If the second step fails, that is logged and the
// task still succeeds, because the account is already gone.
Task<Done> EmbeddedBoard::DeleteAccount(std::string password, bool keepPosts) {
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  AsAccount(
      [this, completer, password = std::move(password), keepPosts](const std::string& token) {
        Result<BoardUser> deleted =
            board_->accounts().DeleteAccount(token, password, LOCAL_SOURCE);
        if (!deleted) return completer.Fail(deleted.error());
        if (Status forgotten = AccountData::Forget(board_->tree(), deleted->userId, keepPosts);
            !forgotten) {
          Log::Error("The board could not remove the data of deleted user " + deleted->userId +
                     ": " + forgotten.message());
        }
        Log::Info("User " + deleted->userId + " deleted their account.");
        {
          // Every session of the account ended with it: nothing is left to end later.
          MutexLock lock(sessionMutex_);
          credentials_.reset();
          user_.reset();
          SaveRefreshToken("");
        }
        notifier_.NotifyAll(std::nullopt);
        completer.Succeed(Done{});
      },
      [completer](const Error& error) { completer.Fail(error); });
  return task;
}

Task<bool> EmbeddedBoard::ResetAvailable() {
  // Nothing on this device can mail a code.
  return Task<bool>::Succeeded(false);
}

Task<std::string> EmbeddedBoard::RequestReset(std::string) {
  return Task<std::string>::Failed(BoardMessages::NO_RESET, ErrorCode::NotFound);
}

Task<Done> EmbeddedBoard::ConfirmReset(std::string, std::string, std::string) {
  return Task<Done>::Failed(BoardMessages::NO_RESET, ErrorCode::NotFound);
}

// ---- database ---------------------------------------------------------------------------------

void EmbeddedBoard::Enqueue(std::function<void(const std::optional<std::string>& caller)> run) {
  // The token is captured on the calling thread, but resolved only when the work's turn comes,
  // since that may need a refresh and ResolveCaller belongs on the request thread.
  writes_->Post([this, session = CurrentSession(), run = std::move(run)] { run(ResolveCaller(session)); });
}

Task<Done> EmbeddedBoard::Write(BoardWrite write) {
  if (!board_) return Task<Done>::Failed(openProblem_);
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  // Writes go through Add rather than Enqueue, so that the grouper can gather neighbours into one
  // commit; it resolves their sessions through the callback given in the constructor.
  writes_->Add(CurrentSession(), std::move(write), [completer](Status result) {
    if (result) {
      completer.Succeed(Done{});
    } else {
      completer.Fail(result.error());
    }
  });
  return task;
}

Task<BoardSnapshot> EmbeddedBoard::Read(BoardPath path, QueryOptions options) {
  if (!board_) return Task<BoardSnapshot>::Failed(openProblem_);
  TaskCompleter<BoardSnapshot> completer;
  Task<BoardSnapshot> task = completer.task();
  Enqueue([this, completer, path = std::move(path),
           options = std::move(options)](const std::optional<std::string>& caller) {
    Result<TreeValue> value = board_->Read(caller, path, options);
    if (!value) return completer.Fail(value.error());
    completer.Succeed(BoardSnapshot(std::string(path.LastKey()), std::move(value).value()));
  });
  return task;
}

void EmbeddedBoard::KeepInSync(BoardPath, bool) {
  // Every read here comes from the store on this device, which is always current.
}

// Posts an empty task and waits for it: on a single thread its turn comes after whatever was
// queued earlier. A call from the request thread itself would wait forever.
void EmbeddedBoard::Flush() {
  if (!board_) return;
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  writes_->Post([completer] { completer.Succeed(Done{}); });
  task.Wait();
}

// ---- backend ----------------------------------------------------------------------------------

Task<BackendStatus> EmbeddedBoard::CheckReady() {
  TaskCompleter<BackendStatus> completer;
  Task<BackendStatus> task = completer.task();
  // The outcome was settled at Open, so the store is not asked again. The technical reason goes
  // into detail, the text for the user into message.
  BackendStatus status;
  if (board_) {
    status.state = BackendStatus::State::Available;
  } else {
    status.detail = openError_;
    status.message = openProblem_.message;
    status.filesUnusable = true;
  }
  // Completed on a shared worker instead of the request queue, so a backlog of requests does not
  // delay the answer.
  TaskWorkers().Post([completer, status] { completer.Succeed(status); });
  return task;
}

}  // namespace gh
