// EventStreamClient: keeps one server-sent event stream of the board open on a thread of its
// own: connects, hands every event to onEvent, and after a drop reconnects with growing waits
// (0.2 s doubling to 30 s), sending the last event id so the server can send only what was
// missed. A stream that goes silent for longer than three keep-alive periods is treated as
// dropped. An answer of 401 asks refresh() for a new token before the next try.
//
// Threads: callbacks run on the stream's thread. Reconnect may be called from any thread.
// The destructor stops the stream and joins its thread; callbacks are not called afterwards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>

#include "board/client/EventStreamParser.h"
#include "board/client/HttpClient.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class EventStreamClient {
 public:
  struct Callbacks {
    std::function<std::string()> token;             // the access token to send, or empty
    std::function<void()> refresh;                  // called after a 401
    std::function<void(const StreamEvent&)> onEvent;
    // Whether the server answers: true with the first event of a connection, false when a try
    // got no answer (or one saying the server is out of service for now). May be empty.
    std::function<void(bool reached)> onReach;
  };

  EventStreamClient(HttpClient::Options server, std::string target, long silenceLimitSeconds,
                    Callbacks callbacks);
  ~EventStreamClient();
  EventStreamClient(const EventStreamClient&) = delete;
  EventStreamClient& operator=(const EventStreamClient&) = delete;

  // Drops the current connection and connects again at once (for example after signing in).
  void Reconnect();

 private:
  void Run() GH_EXCLUDES(mutex_);
  // One connection; returns the HTTP status (0 when none came).
  long Connect() GH_EXCLUDES(mutex_);

  const HttpClient::Options server_;
  const std::string target_;
  const long silenceLimitSeconds_;
  const Callbacks callbacks_;
  std::string lastEventId_;  // the stream thread's own
  // Atomic, since the transfer in progress reads them without the lock. The lock guards no
  // member: it is held while a flag is set and while the wait between tries looks at them, so
  // a wake-up between that look and the wait is never missed.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reconnect_{false};
  Mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace gh
