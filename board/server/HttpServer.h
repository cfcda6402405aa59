// HttpServer: the HTTP front end of ghosthunt-server (HTTP/1.1, with TLS when a certificate is
// set): one event loop per thread, connections spread over the loops, store work on a separate
// pool so a slow write or password hash never holds a loop.
//
// Limits (ServerOptions): request head and body sizes (431 and 413, then the connection is
// closed), the time to send one whole request once it has begun and the idle time between
// requests (the connection is closed), the number of open connections (connections past it are
// closed at once), and for event streams a bound on unsent data (a client that stops reading
// is dropped; it can resume with Last-Event-ID). A request whose body is framed in any way
// but a Content-Length or the chunked coding alone is answered 400 and its connection closed. A
// write whose writer is already past its per-user limits (judged from the head alone) is
// answered 429 after a quarter of a second, without its body being parsed, and its connection
// closed. Before a connection closes after a refusal, what the client still sends is read and
// dropped for up to a second (2 MiB), so the client reads the answer rather than a reset.
//
// Out of descriptors: when accepting fails for want of descriptors (or memory), the server
// stops accepting for 50 ms doubling to 1 s while it lasts (the waiting connections stay in
// the listen backlog) and logs it, at most once a minute; and once when it accepts again.
//
// Sessions of streams: every half second the sessions of open streams are looked up in one go,
// and the streams of sessions that have ended (signed out, refreshed, expired; also through
// another process on the same database) are closed.
//
// The client's address for the limits is the peer's, or for a peer in
// ServerOptions::trustedProxies the one its X-Forwarded-For names (ClientAddress).
//
// Stop: stops accepting, closes idle connections and event streams, lets requests in flight
// finish and answer (with "Connection: close"), then joins every thread. The BoardApi,
// StreamHub and Metrics given to Start must outlive the server.
//
// Threads: Start, port and Stop may be called from any thread, Stop once.
#pragma once

#include <cstdint>
#include <memory>

#include "board/server/BoardApi.h"
#include "board/server/ServerOptions.h"
#include "board/server/StreamHub.h"
#include "platform/core/Result.h"

namespace gh {

class HttpServer {
 public:
  // Binds and starts serving. Fails with a message when the address cannot be bound or the
  // certificate or key cannot be loaded.
  static Result<std::unique_ptr<HttpServer>> Start(const ServerOptions& options, BoardApi& api,
                                                   StreamHub& hub, Metrics& metrics);
  ~HttpServer();  // stops when Stop was not called

  // The bound port (useful with port 0).
  uint16_t port() const;
  void Stop();

  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace gh
