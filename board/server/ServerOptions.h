// ServerOptions: the settings of ghosthunt-server, from its command line.
//
// Every limit has a default suited to a small public server and can be changed with a flag of
// the same name (see UsageText). Parse never exits or prints; it returns an error naming the
// bad flag or value. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace gh {

struct ServerOptions {
  std::string listenAddress = "127.0.0.1";
  uint16_t listenPort = 8080;  // 0: any free port (the bound port is printed at start)
  std::string dataDir = "board-data";
  std::string postgresUrl;  // set: the board lives in this PostgreSQL database
  std::string rulesPath;  // empty: the rules built into the program
  std::string tlsCertPath;
  std::string tlsKeyPath;
  bool insecureHttp = false;  // allow plain HTTP on an address other than loopback
  unsigned threads = 0;       // event loops; 0: one per core
  unsigned storeThreads = 16;  // threads that run store and account work (mostly waiting)
  unsigned readConnections = 8;  // more connections to the tree for reads
  int sqliteBusyTimeoutMs = 10000;  // wait for another process's lock on an SQLite file

  size_t maxBodyBytes = 1 << 20;
  size_t maxHeaderBytes = 16 << 10;
  size_t maxJsonDepth = 32;
  uint32_t requestTimeoutMs = 10000;  // to receive a whole request once it has begun
  uint32_t idleTimeoutMs = 60000;     // between requests on a kept-alive connection
  size_t maxConnections = 20000;
  uint32_t keepAliveMs = 30000;  // comment lines on open streams
  // Requests to the sign-in, sign-up and refresh endpoints per source address: a burst of
  // authAttemptBurst, refilled at authAttemptsPerMinute.
  uint32_t authAttemptsPerMinute = 30;
  uint32_t authAttemptBurst = 10;
  // Peers whose X-Forwarded-For names the client (a proxy in front of this server); from any
  // other peer the header is ignored. Normalized addresses (ClientAddress::Normalized).
  std::vector<std::string> trustedProxies;
  // Writes per user (per source when signed out), BoardApi::Options.
  uint32_t userWritesPerSecond = 20;
  uint32_t userWriteBurst = 60;
  uint64_t userWriteBytesPerSecond = 256 << 10;
  uint64_t userWriteByteBurst = 4 << 20;

  // Moderation (Board::Options): distinct reporters that hide an item, and posts per user.
  int reportsToHide = 3;
  uint32_t storiesPerMinute = 3;
  uint32_t storiesPerDay = 30;
  uint32_t commentsPerMinute = 10;
  uint32_t commentsPerDay = 300;

  // The SMTP server for password-reset codes (SmtpMailer::Options); no host: no reset.
  std::string smtpHost;
  uint16_t smtpPort = 587;
  std::string smtpTls = "starttls";
  std::string smtpSender;
  std::string smtpCaFile;

  // Account settings (AccountStore::Options).
  uint64_t hashPasses = 2;
  size_t hashMemoryKib = 64 << 10;
  // Password hashes at once and waiting (AccountStore::Options); together below storeThreads,
  // so a flood of sign-ups leaves store threads for every other request. Few: each hash maps
  // and unmaps its memory, and many at once stall the whole process (measured in abuse_bench).
  unsigned hashThreads = 2;
  size_t hashQueue = 8;
  int64_t accessTokenSeconds = 60 * 60;
  int64_t refreshTokenSeconds = 30LL * 24 * 60 * 60;

  bool help = false;

  bool UsesTls() const { return !tlsCertPath.empty(); }
  // The number of event loops: threads, or one per core when 0.
  unsigned LoopCount() const;

  // Parses the arguments (without the program name). Also refuses combinations that cannot
  // work: a certificate without a key, plain HTTP on a non-loopback address without
  // --insecure-http.
  static Result<ServerOptions> Parse(const std::vector<std::string>& args);
  static std::string UsageText();
};

}  // namespace gh
