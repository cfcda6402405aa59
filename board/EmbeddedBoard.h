// EmbeddedBoard: the board running inside the app, on a Board in a data folder of this device.
// It implements the client interfaces (BoardAccounts, BoardDatabase, BoardBackend), so the app's
// behaviours cannot tell it from the remote client.
//
// Order. Database requests (writes, removals, reads) and the session end of a sign-out go
// through one queue and are carried out in the order issued, awaited or not; consecutive
// writes are committed together (one durable commit for the group). Account creation and
// sign-in run on a second thread, since password hashing is slow by design.
//
// Who asks. Each database request carries the session that was signed in when it was issued;
// the access rules judge it as that user, even if the user signs out before it runs. An expired
// access token is refreshed on the way.
//
// The first account made on the board moderates it (ModeratorList).
//
// Sessions persist: the refresh token is kept in the file "session" of the data folder (owner
// read/write only), so the user stays signed in across restarts until they sign out.
//
// A board that cannot be opened (a damaged or read-only database file, a full disk) is not
// replaced: Open logs the reason with the file's path, CheckReady reports it (filesUnusable, with
// StorageProblem's text for the cause), and every request fails with that text, which names no
// file.
//
// Threads: every function may be called from any thread. Destroying the board carries out the
// database requests already issued, cancels account requests not yet started, then returns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/Board.h"
#include "board/WriteGrouper.h"
#include "platform/board/AccountStateNotifier.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardBackend.h"
#include "platform/board/BoardDatabase.h"
#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

namespace gh {

class EmbeddedBoard : public BoardAccounts, public BoardDatabase, public BoardBackend {
 public:
  using Options = Board::Options;

  // $XDG_DATA_HOME/ghosthunt, or ~/.local/share/ghosthunt when XDG_DATA_HOME is not set.
  static std::string DefaultDataDir();

  static std::shared_ptr<EmbeddedBoard> Open(Options options);
  ~EmbeddedBoard() override;

  // Empty when the board opened; otherwise why it did not.
  const std::string& openError() const { return openError_; }
  // What the user is told instead (empty when the board opened).
  const Error& openProblem() const { return openProblem_; }
  // Blocks until every database request issued before the call has been carried out.
  void Flush();

  // BoardAccounts
  std::optional<BoardUser> CurrentUser() const override GH_EXCLUDES(sessionMutex_);
  int AddStateListener(StateListener listener) override;
  void RemoveStateListener(int id) override;
  Task<BoardUser> CreateAccount(std::string email, std::string password) override;
  Task<BoardUser> SignIn(std::string email, std::string password) override;
  void SignOut() override GH_EXCLUDES(sessionMutex_);
  Task<Done> ChangePassword(std::string oldPassword, std::string newPassword) override;
  Task<std::string> ExportAccount() override;
  Task<Done> DeleteAccount(std::string password, bool keepPosts) override;
  Task<bool> ResetAvailable() override;
  Task<std::string> RequestReset(std::string email) override;
  Task<Done> ConfirmReset(std::string email, std::string code, std::string newPassword) override;

  // BoardDatabase
  Task<Done> Write(BoardWrite write) override;
  Task<BoardSnapshot> Read(BoardPath path, QueryOptions options) override;
  void KeepInSync(BoardPath path, bool on) override;

  // BoardBackend
  Task<BackendStatus> CheckReady() override;

  // Internal: use Open.
  EmbeddedBoard(std::string dataDir, std::unique_ptr<Board> board, std::string openError,
                Error openProblem = {});

 private:
  struct Credentials {
    std::string accessToken;
    std::string refreshToken;
  };
  using Session = WriteGrouper::Session;  // the access token of a request's session

  // The access token signed in now, if any.
  Session CurrentSession() const GH_EXCLUDES(sessionMutex_);
  // Posts `run` behind the requests issued before; it is given the user the session of the
  // call was signed in as.
  void Enqueue(std::function<void(const std::optional<std::string>& caller)> run)
      GH_EXCLUDES(sessionMutex_);
  // Ends a session on the board after the requests issued under it. Request thread.
  void EndSessionLater(std::string refreshToken);
  // The user `session` is signed in as, refreshing it when it ran out. Request thread.
  std::optional<std::string> ResolveCaller(const Session& session) GH_EXCLUDES(sessionMutex_);
  void BeginSession(const AccountStore::Session& session) GH_EXCLUDES(sessionMutex_);
  void SaveRefreshToken(const std::string& token) GH_REQUIRES(sessionMutex_);
  void ResumeSavedSession() GH_EXCLUDES(sessionMutex_);
  // Runs `run` on the request thread with the access token of the session signed in at the
  // call (refreshed when it ran out), or `fail` when there is none.
  void AsAccount(std::function<void(const std::string& accessToken)> run,
                 std::function<void(const Error&)> fail) GH_EXCLUDES(sessionMutex_);

  const std::string dataDir_;
  std::unique_ptr<Board> board_;
  const std::string openError_;
  const Error openProblem_;
  AccountStateNotifier notifier_;

  mutable Mutex sessionMutex_;
  std::optional<BoardUser> user_ GH_GUARDED_BY(sessionMutex_);
  std::optional<Credentials> credentials_ GH_GUARDED_BY(sessionMutex_);

  // Database requests and session ends, in the order issued; drained when the board goes.
  WorkQueue requests_{1, WorkQueue::AtStop::Drain};
  std::unique_ptr<WriteGrouper> writes_;  // on requests_; set when the board opened
  // Sign-in and account creation, in order; what has not started when the board goes is
  // canceled.
  WorkQueue accountWork_{1, WorkQueue::AtStop::Discard};
};

}  // namespace gh
