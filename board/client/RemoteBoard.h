// RemoteBoard: the board on a ghosthunt-server, reached over HTTP (docs/board-protocol.md). It
// implements the client interfaces (BoardAccounts, BoardDatabase, BoardBackend), so the app's
// behaviours cannot tell it from the embedded board.
//
// Writes go to the outbox first (ClientStore, on disk), then to the server in the order issued,
// each with the session that was signed in when it was issued. While the server cannot be
// reached they wait, also across restarts of the app, and are retried with growing waits
// (0.5 s doubling to 30 s); their tasks end when the server has answered. A write the server
// refuses is dropped from the outbox, its task fails with the server's message, and the refusal
// is logged. A write that may have reached the server before its answer was lost is confirmed
// by reading it back when its second try is refused (stories and comments are written once).
//
// Reads run in order after the writes issued before them. They are retried (three tries with
// growing waits) when the server cannot be reached or fails; then a node kept synced is answered
// from its local copy (SyncedCache, fed by an event stream per kept node), anything else fails
// with "The board cannot be reached.". While the server is known to be out of reach
// (OutOfReach: the latest request or stream try got no answer, or one saying it is out of
// service for now), a read is tried once before the local copy answers, so screens do not wait.
//
// Sessions: the access token is refreshed when the server says it ended; when the refresh is
// refused too, the user is signed out (state listeners hear of it). Sign-out ends the session on
// the server after the user's writes were delivered.
//
// Parts: OutboxSender (writes, and the reads run in turn with them), SessionKeeper (sign-in,
// refresh, sign-out), SyncedNodes (streams and local copies), ServerReach; this class wires
// them and answers reads.
//
// Threads: every function may be called from any thread. Requests run on a thread of the
// outbox sender, account creation and sign-in on one of the session keeper. Destroying the
// board stops both (tasks not finished end canceled; the outbox stays on disk for the next
// start).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "board/client/ClientStore.h"
#include "board/client/HttpClient.h"
#include "board/client/OutboxSender.h"
#include "board/client/ServerAnswer.h"
#include "board/client/ServerReach.h"
#include "board/client/SessionKeeper.h"
#include "board/client/SyncedNodes.h"
#include "platform/board/AccountStateNotifier.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardBackend.h"
#include "platform/board/BoardDatabase.h"

namespace gh {

class RemoteBoard : public BoardAccounts, public BoardDatabase, public BoardBackend {
 public:
  static constexpr const char* UNREACHABLE = ServerAnswer::UNREACHABLE;

  struct Options {
    std::string url;      // "https://host:port" (plain http only for a local server)
    std::string dataDir;  // where the outbox and the session are kept
    long connectTimeoutMs = 3000;
    long timeoutMs = 10000;
    std::string caFile;  // extra trusted certificates (PEM)
    int readTries = 3;
    long longestRetryWaitMs = 30000;
    long streamSilenceSeconds = 95;  // three keep-alive periods of the server
  };

  // Never fails: a board whose data folder cannot be used reports it through openError (for
  // the log), CheckReady (filesUnusable) and every request (StorageProblem's text for people).
  static std::shared_ptr<RemoteBoard> Open(Options options);
  ~RemoteBoard() override;

  const std::string& openError() const { return openError_; }
  // Writes in the outbox (not yet answered by the server).
  size_t PendingWrites();
  // Whether the local copy of a node kept synced (once its whole value has arrived) holds a
  // value at path, so that reading it works while the server is out of reach.
  bool HasLocalCopy(const BoardPath& path) const;

  // BoardAccounts
  std::optional<BoardUser> CurrentUser() const override;
  int AddStateListener(StateListener listener) override;
  void RemoveStateListener(int id) override;
  Task<BoardUser> CreateAccount(std::string email, std::string password) override;
  Task<BoardUser> SignIn(std::string email, std::string password) override;
  void SignOut() override;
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
  bool OutOfReach() const override { return reach_.OutOfReach(); }

  // BoardBackend
  Task<BackendStatus> CheckReady() override;

  // Internal: use Open.
  RemoteBoard(Options options, std::unique_ptr<ClientStore> store, std::string openError,
              Error openProblem = {});

 private:
  HttpClient::Options ServerOptions() const;
  // Sending thread: one read, with its tries, then the local copy.
  void RunRead(HttpClient& http, const BoardPath& path, const QueryOptions& options,
               const TaskCompleter<BoardSnapshot>& completer);
  void SessionChanged(const std::optional<BoardUser>& user);

  const Options options_;
  std::unique_ptr<ClientStore> store_;
  const std::string openError_;
  const Error openProblem_;  // what the user is told about openError_ (names no file)
  AccountStateNotifier notifier_;
  ServerReach reach_;
  // Set when the store opened.
  std::unique_ptr<SyncedNodes> synced_;
  std::unique_ptr<SessionKeeper> sessions_;
  std::unique_ptr<OutboxSender> outbox_;
};

}  // namespace gh
