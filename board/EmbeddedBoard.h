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

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "board/Board.h"
#include "platform/board/SerialWorker.h"
#include "platform/board/AccountStateNotifier.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardBackend.h"
#include "platform/board/BoardDatabase.h"

namespace gh {

class EmbeddedBoard : public BoardAccounts, public BoardDatabase, public BoardBackend {
 public:
  using Options = Board::Options;

  // $XDG_DATA_HOME/ghosthunt, or ~/.local/share/ghosthunt when XDG_DATA_HOME is not set.
  static std::string DefaultDataDir();

  static std::shared_ptr<EmbeddedBoard> Open(Options options);
  ~EmbeddedBoard() override;

  // Makes this board the process's default accounts service, database and backend.
  void InstallAsDefault();
  // Empty when the board opened; otherwise why it did not.
  const std::string& openError() const { return openError_; }
  // What the user is told instead (empty when the board opened).
  const Error& openProblem() const { return openProblem_; }
  // Blocks until every database request issued before the call has been carried out.
  void Flush();

  // BoardAccounts
  std::optional<BoardUser> CurrentUser() const override;
  int AddStateListener(StateListener listener) override;
  void RemoveStateListener(int id) override;
  Task<BoardUser> CreateAccount(std::string email, std::string password) override;
  Task<BoardUser> SignIn(std::string email, std::string password) override;
  void SignOut() override;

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
  struct Request {
    std::optional<Credentials> credentials;
    std::optional<BoardWrite> write;
    TaskCompleter<Done> written;
    std::function<void(const std::optional<std::string>& caller)> run;  // when not a write
  };

  void Enqueue(Request request);
  void RunRequests();
  std::optional<std::string> ResolveCaller(const std::optional<Credentials>& credentials);
  void BeginSession(const AccountStore::Session& session);
  void SaveRefreshToken(const std::string& token);
  void ResumeSavedSession();

  const std::string dataDir_;
  std::unique_ptr<Board> board_;
  const std::string openError_;
  const Error openProblem_;
  AccountStateNotifier notifier_;

  mutable std::mutex sessionMutex_;
  std::optional<BoardUser> user_;
  std::optional<Credentials> credentials_;

  std::mutex requestMutex_;
  std::condition_variable requestWake_;
  std::deque<Request> requests_;
  bool stopping_ = false;
  std::thread requestThread_;

  SerialWorker accountWorker_;  // sign-in and account creation, in order
};

}  // namespace gh
