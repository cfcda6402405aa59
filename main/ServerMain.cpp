// ghosthunt-server: serves the story board over HTTP (see docs/board-protocol.md).
// Prints "ghosthunt-server listening on ADDR:PORT" once it accepts connections; SIGTERM or
// SIGINT stops it cleanly (requests in flight finish, streams close, the store is closed).
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <iostream>

#include "board/Board.h"
#include "board/server/BoardApi.h"
#include "board/server/HttpServer.h"
#include "board/server/Metrics.h"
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

}  // namespace

int main(int argc, char** argv) {
  using namespace gh;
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
  // The signals are taken by sigwait below; every thread started later inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  Board::Options boardOptions;
  boardOptions.dataDir = options->dataDir;
  boardOptions.rulesPath = options->rulesPath;
  boardOptions.postgresUrl = options->postgresUrl;
  boardOptions.busyTimeoutMs = options->sqliteBusyTimeoutMs;
  boardOptions.accounts.hashPasses = options->hashPasses;
  boardOptions.accounts.hashMemoryBytes = options->hashMemoryKib << 10;
  boardOptions.accounts.hashThreads = options->hashThreads;
  boardOptions.accounts.hashQueue = options->hashQueue;
  boardOptions.accounts.accessTokenLifetimeMs = options->accessTokenSeconds * 1000;
  boardOptions.accounts.refreshTokenLifetimeMs = options->refreshTokenSeconds * 1000;
  Result<std::unique_ptr<Board>> board = Board::Open(std::move(boardOptions));
  if (!board) {
    Log::Error("ghosthunt-server cannot open the board: " + board.message());
    return 1;
  }
  {
    Metrics metrics;
    StreamHub hub(**board);
    TreeStore::Options treeOptions;
    treeOptions.filePath = (*board)->tree().filePath();
    treeOptions.indexes = (*board)->rules().indexes();
    treeOptions.postgresUrl = options->postgresUrl;
    treeOptions.busyTimeoutMs = options->sqliteBusyTimeoutMs;
    ReadPool reads(**board, treeOptions, options->readConnections, options->LoopCount());
    WriteBatcher writes(**board);
    BoardApi::Options apiOptions{options->maxJsonDepth, options->authAttemptsPerMinute,
                                 options->authAttemptBurst, options->userWritesPerSecond,
                                 options->userWriteBurst, options->userWriteBytesPerSecond,
                                 options->userWriteByteBurst};
    // A PostgreSQL read waits on the network: those stay off the event loops.
    apiOptions.readsOnLoop = options->postgresUrl.empty();
    BoardApi api(**board, reads, writes, metrics, apiOptions);
    Result<std::unique_ptr<HttpServer>> server = HttpServer::Start(*options, api, hub, metrics);
    if (!server) {
      Log::Error("ghosthunt-server: " + server.message());
      return 1;
    }
    std::string scheme = options->UsesTls() ? "https" : "http";
    std::cout << "ghosthunt-server listening on " << options->listenAddress << ":"
              << (*server)->port() << " (" << scheme << ")" << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    Log::Info("ghosthunt-server stopping.");
    (*server)->Stop();
  }
  board->reset();
  Log::Info("ghosthunt-server stopped.");
  return 0;
}
