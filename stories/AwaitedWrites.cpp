/*
 * Folds the results of a group of writes into one state and tells the user that state in a toast.
 * Announce polls Outcome once per frame while it returns Waiting, then chooses text and duration;
 * a refusal also passes through Log and RefusalText. Outcome stores the failure it meets in
 * refusal_, so refusal() has meaning only after Outcome has returned Refused.
 */
#include "stories/AwaitedWrites.h"

#include "notify/Toaster.h"
#include "platform/core/Log.h"

namespace gh {

AwaitedWrites::State AwaitedWrites::Outcome() {
  bool pending = false;
  bool canceled = false;
  for (const Task<Done>& write : writes_) {
    if (!write.IsDone()) {
      // The scan goes on past an unfinished write, so a failure further along is still found: with
      // one write pending and the next failed, this call already returns Refused.
      pending = true;
      continue;
    }
    const TaskOutcome<Done>& outcome = write.Wait();  // ended: does not block
    if (outcome.Failed()) {
      refusal_ = Error{outcome.message, outcome.code};
      return State::Refused;
    }
    if (outcome.Canceled()) canceled = true;
  }
  // Pending is tested before canceled: one canceled and one unfinished write stay Waiting while
  // the board can be reached. With no database given, an unfinished write is Waiting too.
  if (pending) return database_ && database_->OutOfReach() ? State::Kept : State::Waiting;
  return canceled ? State::Kept : State::Acknowledged;
}

// The arguments are taken by value because the coroutine runs on over later frames, when the
// caller's own objects may be gone.
Routine AwaitedWrites::Announce(AwaitedWrites writes, Announcement texts,
                                std::function<void(State)> then) {
  State state = writes.Outcome();
  while (state == State::Waiting) {
    co_await NextFrame{};
    state = writes.Outcome();
  }
  std::string text = texts.done;
  int32_t seconds = 2;
  if (state == State::Kept) text = BoardDatabase::WAITING_TEXT;
  if (state == State::Refused) {
    Log(texts.what, writes.refusal());
    text = RefusalText(writes.refusal(), texts.failed);
    seconds = REFUSAL_SECONDS;
  }
  if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(text, seconds);
  if (then) then(state);
}

std::string AwaitedWrites::RefusalText(const Error& refusal, const std::string& fallback) {
  switch (refusal.code) {
    case ErrorCode::Denied:
      if (!refusal.message.empty()) return refusal.message;
      return "The board does not accept this.";
    case ErrorCode::Invalid:
      return "The board cannot take this as written. Check it and try again.";
    case ErrorCode::TooLarge:
      return "This is too long for the board. Shorten it and try again.";
    case ErrorCode::Throttled:
      if (!refusal.message.empty()) return refusal.message;
      return "Too many at once. Wait a moment and try again.";
    case ErrorCode::Unauthenticated:
      return "You are signed out. Sign in and try again.";
    case ErrorCode::Unavailable:
      return "The board cannot store this right now. Try again later.";
    case ErrorCode::NotFound:
      return "This is no longer on the board.";
    case ErrorCode::Conflict:
    case ErrorCode::Internal:
      break;
  }
  return fallback;
}

void AwaitedWrites::Log(const std::string& what, const Error& refusal) {
  gh::Log::Warning("The board refused " + what + " (" + std::string(WireName(refusal.code)) +
                   "): " + refusal.message);
}

}  // namespace gh
