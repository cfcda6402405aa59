/*
 * Writes are appended to the store first and sent from there by rounds on the one thread of
 * queue_. Kick posts a round for new entries, SendRound runs SendAll and plans a Retry when the
 * server is out of reach, and SendAll walks the entries by id, ending the task of each one
 * answered. The mutex covers the tasks and the retry plan, and is not held during a request.
 */
#include "board/client/OutboxSender.h"

#include <algorithm>
#include <optional>

#include "board/client/ServerAnswer.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

constexpr size_t OUTBOX_BATCH = 64;
constexpr long FIRST_WAIT_MS = 500;

}  // namespace

OutboxSender::OutboxSender(ClientStore& store, SessionKeeper& sessions, ServerReach& reach,
                           HttpClient::Options server, long longestRetryWaitMs)
    : store_(store),
      sessions_(sessions),
      reach_(reach),
      longestRetryWaitMs_(longestRetryWaitMs),
      http_(std::move(server)) {
  {
    MutexLock lock(mutex_);
    // Ids up to the last one found here come from an earlier run, which may have sent them
    // already. SendAll treats them as tried.
    if (auto pending = store_.Pending(0, 1 << 30); pending && !pending->empty())
      keptBeforeStart_ = pending->back().id;
  }
  Kick();
}

void OutboxSender::Stop() { queue_.Stop(); }

size_t OutboxSender::Pending() {
  Result<size_t> count = store_.PendingCount();
  return count ? *count : 0;
}

Result<Task<Done>> OutboxSender::Send(const ClientStore::Entry& entry) {
  TaskCompleter<Done> completer;
  Task<Done> task = completer.task();
  {
    // Kept under the lock, so the sending thread sees the task with the entry.
    MutexLock lock(mutex_);
    Result<int64_t> id = store_.Append(entry);
    if (!id) {
      Log::Error("The board client could not keep a write in its outbox: " + id.message());
      return Error{"The write could not be kept on this device.", id.code()};
    }
    tasks_.emplace(*id, completer);
  }
  // Called after the lock is released, because Kick takes the same mutex.
  Kick();
  return task;
}

void OutboxSender::EndSession(const ClientStore::Session& session) {
  ClientStore::Entry end;
  end.userId = session.user.userId;
  end.kind = ClientStore::Entry::Kind::SignOut;
  end.json = session.refreshToken;
  (void)store_.Append(end);
  Kick();
}

void OutboxSender::RunInTurn(std::function<void(HttpClient& http)> work) {
  queue_.Post([this, work = std::move(work)] {
    // Runs even while a retry wait lasts, as it does not pass through Kick. A failure here can
    // therefore move retryAt_ past a Retry already posted.
    SendRound();  // writes issued before go first
    work(http_);
  });
}

void OutboxSender::ReachedAgain() {
  {
    MutexLock lock(mutex_);
    retryAt_ = Clock::now();
    wait_ = FIRST_WAIT_MS;
  }
  Kick();
}

void OutboxSender::Kick() {
  MutexLock lock(mutex_);
  if (roundPosted_ || Clock::now() < retryAt_) return;  // a round comes anyway
  roundPosted_ = true;
  queue_.Post([this] {
    {
      MutexLock posted(mutex_);
      // Cleared before the round starts, so an entry appended while it runs can post another round
      // and is not left behind.
      roundPosted_ = false;
    }
    SendRound();
  });
}

void OutboxSender::Retry() {
  {
    MutexLock lock(mutex_);
    const Clock::time_point now = Clock::now();
    // Example: a failure at 0 ms posts this for 500 ms, and a round run in turn fails at 200 ms
    // with a wait of 1000 ms, so retryAt_ is 1200 ms. At 500 ms this posts itself again for the
    // remaining 700 ms.
    if (now < retryAt_) {  // a later failure moved the time on
      queue_.PostAfter(std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - now),
                       [this] { Retry(); });
      return;
    }
    retryPosted_ = false;
  }
  SendRound();
}

void OutboxSender::SendRound() {
  const Delivery delivery = SendAll();
  MutexLock lock(mutex_);
  if (delivery == Delivery::Done) {
    wait_ = FIRST_WAIT_MS;
    return;
  }
  const std::chrono::milliseconds wait(wait_);
  retryAt_ = Clock::now() + wait;
  // With a longest wait of 3000 ms the waits are 500, 1000, 2000, 3000, 3000 and so on.
  wait_ = std::min(wait_ * 2, longestRetryWaitMs_);
  // At most one Retry is queued; a further failure only moves retryAt_, which that Retry checks
  // when it runs.
  if (!retryPosted_) {
    retryPosted_ = true;
    queue_.PostAfter(wait, [this] { Retry(); });
  }
}

OutboxSender::Delivery OutboxSender::SendAll() {
  // Each batch starts behind the last id handled, so a store failure to remove an entry cannot
  // make this round send it twice.
  int64_t after = 0;
  for (;;) {
    Result<std::vector<ClientStore::Entry>> entries = store_.Pending(after, OUTBOX_BATCH);
    if (!entries) {
      Log::Error("The board client cannot read its outbox: " + entries.message());
      return Delivery::Offline;
    }
    // Entries kept after the query are sent by the round their Kick posts.
    if (entries->empty()) return Delivery::Done;
    for (const ClientStore::Entry& entry : *entries) {
      after = entry.id;
      if (entry.kind == ClientStore::Entry::Kind::SignOut) {
        Json body = Json::MakeObject();
        body.Set("refreshToken", entry.json);
        Result<HttpClient::Response> response =
            http_.Send("POST", "/v1/auth/signout", body.Dump());
        reach_.Note(response);
        // Leaving here keeps this entry and all later ones in the outbox, which preserves their
        // order for the next round.
        if (ServerAnswer::Retryable(response)) return Delivery::Offline;
        (void)store_.Remove(entry.id);
        (void)store_.ForgetUnusedSessions();
        continue;
      }
      Result<BoardPath> path = BoardPath::Parse(entry.path);
      const bool set = entry.kind == ClientStore::Entry::Kind::Set;
      bool maybeArrived;
      {
        MutexLock lock(mutex_);
        // Read before this try is recorded, so it tells only of earlier tries. Recording comes
        // before sending, because a lost answer leaves no other trace.
        maybeArrived = entry.id <= keptBeforeStart_ || tried_.count(entry.id) > 0;
        tried_.insert(entry.id);
      }
      const std::string target = ServerAnswer::NodeTarget(*path);
      Result<HttpClient::Response> response =
          sessions_.SendAs(http_, entry.userId, set ? "PUT" : "DELETE", target, entry.json);
      if (ServerAnswer::Retryable(response)) return Delivery::Offline;
      Status outcome = Ok();
      if (response->status != 200) {
        outcome = ServerAnswer::FailureOf(*response);
        if (maybeArrived && outcome.code() == ErrorCode::Denied) {
          // The first try may have been applied with its answer lost: look.
          Result<HttpClient::Response> now = sessions_.SendAs(http_, entry.userId, "GET", target, "");
          if (ServerAnswer::Retryable(now)) return Delivery::Offline;
          Result<TreeValue> stored =
              now->status == 200 ? ServerAnswer::ParseValue(now->body) : Error{""};
          Result<TreeValue> wanted =
              set ? ServerAnswer::ParseValue(entry.json) : Result<TreeValue>(TreeValue());
          // A removal counts as applied when the node reads as null. If the read gives another
          // status or another value, the refusal stands.
          if (stored && wanted && *stored == *wanted) outcome = Ok();
        }
      }
      if (!outcome) {
        Log::Warning("The board refused a write to \"" + entry.path + "\": " + outcome.message());
      }
      std::optional<TaskCompleter<Done>> completer;
      {
        MutexLock lock(mutex_);
        (void)store_.Remove(entry.id);
        tried_.erase(entry.id);
        // Entries of an earlier run have no task here; their result is only logged when refused.
        if (auto found = tasks_.find(entry.id); found != tasks_.end()) {
          completer = std::move(found->second);
          tasks_.erase(found);
        }
      }
      // Completed outside the lock, so that code run by the completion may call Send, which takes
      // the mutex.
      if (completer) {
        if (outcome) {
          completer->Succeed(Done{});
        } else {
          completer->Fail(outcome.error());
        }
      }
    }
  }
}

}  // namespace gh
