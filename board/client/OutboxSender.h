// OutboxSender: sends the writes kept in the outbox (ClientStore, on disk) to the server, in
// the order issued, each with the session that was signed in when it was issued, and runs the
// client's other requests in turn with them.
//
// While the server cannot be reached the writes wait, also across restarts of the app, and
// are retried with growing waits (0.5 s doubling to the longest wait); ReachedAgain() cuts the
// wait short. A write's task ends when the server has answered. A write the server refuses is
// dropped from the outbox, its task fails with the server's message, and the refusal is logged.
// A write that may have reached the server before its answer was lost (tried before, or kept
// by an earlier run) is confirmed by reading it back when its next try is refused (stories and
// comments are written once). A session ended here ends on the server in its place among the
// writes (EndSession).
//
// Threads: every function may be called from any thread. The sending runs on a thread of the
// sender's own; Stop() (and the destructor) ends it: tasks not finished end canceled, the
// outbox stays on disk for the next start. The store, the keeper and the reach must outlive
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "board/client/ClientStore.h"
#include "board/client/HttpClient.h"
#include "board/client/ServerReach.h"
#include "board/client/SessionKeeper.h"
#include "platform/board/Task.h"
#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

namespace gh {

class OutboxSender {
 public:
  // Starts sending what an earlier run left in the outbox.
  OutboxSender(ClientStore& store, SessionKeeper& sessions, ServerReach& reach,
               HttpClient::Options server, long longestRetryWaitMs);
  ~OutboxSender() { Stop(); }
  OutboxSender(const OutboxSender&) = delete;
  OutboxSender& operator=(const OutboxSender&) = delete;

  void Stop();

  // Keeps `entry` in the outbox and sends it in turn; the task ends with the server's answer.
  // Fails ("The write could not be kept on this device.") when it cannot be kept.
  Result<Task<Done>> Send(const ClientStore::Entry& entry) GH_EXCLUDES(mutex_);
  // Ends the session on the server after the writes issued before.
  void EndSession(const ClientStore::Session& session);
  // Runs `work` on the sending thread, after sending the writes issued before it (unless the
  // server is out of reach), with that thread's connection.
  void RunInTurn(std::function<void(HttpClient& http)> work);
  // As WorkQueue::Pause, for work run in turn that waits between tries.
  bool Pause(std::chrono::milliseconds duration) { return queue_.Pause(duration); }
  // The server answers again: send now rather than at the end of the wait.
  void ReachedAgain() GH_EXCLUDES(mutex_);
  // Writes in the outbox (not yet answered by the server).
  size_t Pending();

 private:
  enum class Delivery { Done, Offline };
  using Clock = std::chrono::steady_clock;

  // Sending thread.
  void SendRound() GH_EXCLUDES(mutex_);
  // The round after a failed one, once its wait is over.
  void Retry() GH_EXCLUDES(mutex_);
  Delivery SendAll() GH_EXCLUDES(mutex_);
  // Posts a round unless one is posted already or the wait after a failed round lasts.
  void Kick() GH_EXCLUDES(mutex_);

  ClientStore& store_;
  SessionKeeper& sessions_;
  ServerReach& reach_;
  const long longestRetryWaitMs_;
  HttpClient http_;  // sending thread only

  Mutex mutex_;
  std::map<int64_t, TaskCompleter<Done>> tasks_ GH_GUARDED_BY(mutex_);  // by outbox id
  std::set<int64_t> tried_ GH_GUARDED_BY(mutex_);  // entries that may have reached the server
  int64_t keptBeforeStart_ GH_GUARDED_BY(mutex_) = 0;  // an earlier run's may have, too
  long wait_ GH_GUARDED_BY(mutex_) = 500;
  Clock::time_point retryAt_ GH_GUARDED_BY(mutex_);
  bool roundPosted_ GH_GUARDED_BY(mutex_) = false;
  bool retryPosted_ GH_GUARDED_BY(mutex_) = false;

  WorkQueue queue_{1, WorkQueue::AtStop::Discard};
};

}  // namespace gh
