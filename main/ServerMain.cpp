// ghosthunt-server: serves the story board over HTTP (see docs/board-protocol.md).
// "ghosthunt-server moderators ..." manages the moderators instead (ModeratorsCommand).
// Prints "ghosthunt-server listening on ADDR:PORT" once it accepts connections; SIGTERM or
// SIGINT stops it cleanly (requests in flight finish, streams close, the store is closed).
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <iostream>

#include "board/Board.h"
#include "board/server/StorageEngines.h"
#include "board/server/BoardApi.h"
#include "board/server/HttpServer.h"
#include "board/server/Metrics.h"
#include "board/server/PasswordReset.h"
#include "board/server/SmtpMailer.h"
#include "board/server/ModeratorsCommand.h"
#include "board/server/ReadPool.h"
#include "board/server/ServerOptions.h"
#include "board/server/StreamHub.h"
#include "board/server/WriteBatcher.h"
#include "platform/core/Log.h"

namespace {

// Many open streams need many descriptors: take what the system allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Blocks SIGTERM and SIGINT for them to be taken by sigwait (every thread started later
// inherits the mask) and ignores SIGPIPE. Returns the stop signals.
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return stopSignals;
}

gh::Board::Options BoardOptionsFrom(const gh::ServerOptions& options) {
  gh::Board::Options boardOptions;
  boardOptions.dataDir = options.dataDir;
  boardOptions.rulesPath = options.rulesPath;
  boardOptions.busyTimeoutMs = options.sqliteBusyTimeoutMs;
  boardOptions.reportsToHide = options.reportsToHide;
  boardOptions.posting = gh::PostingLimits::Rates{options.storiesPerMinute, options.storiesPerDay,
                                                  options.commentsPerMinute,
                                                  options.commentsPerDay};
  boardOptions.accounts.hashPasses = options.hashPasses;
  boardOptions.accounts.hashMemoryBytes = options.hashMemoryKib << 10;
  boardOptions.accounts.hashThreads = options.hashThreads;
  boardOptions.accounts.hashQueue = options.hashQueue;
  boardOptions.accounts.accessTokenLifetimeMs = options.accessTokenSeconds * 1000;
  boardOptions.accounts.refreshTokenLifetimeMs = options.refreshTokenSeconds * 1000;
  return boardOptions;
}

gh::BoardApi::Options ApiOptionsFrom(const gh::ServerOptions& options) {
  gh::BoardApi::Options api{options.maxJsonDepth, options.authAttemptsPerMinute,
                            options.authAttemptBurst, options.userWritesPerSecond,
                            options.userWriteBurst, options.userWriteBytesPerSecond,
                            options.userWriteByteBurst};
  // A PostgreSQL read waits on the network: those stay off the event loops.
  api.readsOnLoop = options.postgresUrl.empty();
  return api;
}

// Serves `board` until a stop signal: the request front end over the read pool, the write
// batcher and the stream hub. Returns the exit status (1 when the server cannot start).
int Serve(const gh::ServerOptions& options, gh::Board& board, const sigset_t& stopSignals) {
  using namespace gh;
  Metrics metrics;
  // A reader of each event loop's own, besides the shared ones, where the loops read.
  BoardApi::Options apiOptions = ApiOptionsFrom(options);
  ReadPool reads(board, options.readConnections, apiOptions.readsOnLoop ? options.LoopCount() : 0);
  StreamHub hub(
      board, [&reads](const BoardPath& path) { return reads.ReadTree(path); },
      [&reads](const TreeReader::Body& body) { return reads.ReadTreeTogether(body); });
  WriteBatcher writes(board);
  SmtpMailer mailer(SmtpMailer::Options{options.smtpHost, options.smtpPort, options.smtpTls,
                                        options.smtpSender, options.smtpCaFile});
  if (!mailer.Configured())
    Log::Warning("No SMTP server is set (--smtp-host): passwords cannot be reset by e-mail.");
  PasswordReset reset(board, mailer);
  apiOptions.passwordReset = &reset;
  BoardApi api(board, reads, writes, metrics, apiOptions);
  Result<std::unique_ptr<HttpServer>> server = HttpServer::Start(options, api, hub, metrics);
  if (!server) {
    Log::Error("ghosthunt-server: " + server.message());
    return 1;
  }
  std::string scheme = options.UsesTls() ? "https" : "http";
  std::cout << "ghosthunt-server listening on " << options.listenAddress << ":"
            << (*server)->port() << " (" << scheme << ")" << std::endl;
  int received = 0;
  sigwait(&stopSignals, &received);
  Log::Info("ghosthunt-server stopping.");
  (*server)->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gh;
  if (argc > 1 && std::string(argv[1]) == "moderators")
    return ModeratorsCommand::Run(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                                  std::cerr);
  Result<ServerOptions> options =
      ServerOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "ghosthunt-server: " << options.message() << "\n";
    return 2;
  }
  if (options->help) {
    std::cout << ServerOptions::UsageText();
    return 0;
  }
  const sigset_t stopSignals = BlockStopSignals();
  RaiseDescriptorLimit();
  Result<std::unique_ptr<Board>> board =
      StorageEngines::OpenBoard(BoardOptionsFrom(*options), options->postgresUrl);
  if (!board) {
    Log::Error("ghosthunt-server cannot open the board: " + board.message());
    return 1;
  }
  const int status = Serve(*options, **board, stopSignals);
  board->reset();
  if (status != 0) return status;
  Log::Info("ghosthunt-server stopped.");
  return 0;
}
