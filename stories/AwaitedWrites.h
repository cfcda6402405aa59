// AwaitedWrites: the writes one action of the user makes (a story and its mark on the author's
// node, say), awaited together so that the screen says what really became of them.
//
// Outcome() is asked once per frame by the screen's routine until it is no longer Waiting:
// - Acknowledged: every write succeeded (the board has them);
// - Kept: a write has not ended while the board is out of reach (BoardDatabase::OutOfReach), or
//   it ended canceled (the client stopped; its outbox keeps it on this device): the writes wait
//   on this device and go out once the board can be reached;
// - Refused: a write failed; refusal() holds its code and message (the first failure seen).
// Refused wins over the others as soon as a failure is seen. An empty group is Acknowledged.
//
// Announce is the routine that awaits a group and says in a toast what became of it: the
// announcement's `done` text when acknowledged, BoardDatabase::WAITING_TEXT when kept (2 seconds
// each), and when refused the refusal's text (RefusalText with `failed`; REFUSAL_SECONDS), logged
// as `what`; then `then`
// runs with the outcome, if given. Start it on the behaviour whose life it may share: the screen
// that reacts to the outcome, or the toaster for an action whose screen is left at once.
//
// RefusalText gives the words a screen shows for a refusal, chosen by its code (never by its
// message's text): for Denied and Throttled (the rules refuse, a suspended account, posting
// faster than the board's rates allow) the board's own message, which is meant for people and
// says why; for the other codes a text of the app's; fallback is the screen's own text for a
// fault of the board. Log records a refusal.
// Main thread only; the tasks may end on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/board/BoardDatabase.h"
#include "platform/board/Task.h"
#include "platform/core/Result.h"
#include "platform/core/Routine.h"

namespace gh {

class AwaitedWrites {
 public:
  enum class State { Waiting, Acknowledged, Kept, Refused };
  static constexpr int32_t REFUSAL_SECONDS = 4;

  explicit AwaitedWrites(std::shared_ptr<BoardDatabase> database = nullptr)
      : database_(std::move(database)) {}

  void Add(Task<Done> write) { writes_.push_back(std::move(write)); }
  State Outcome();
  const Error& refusal() const { return refusal_; }

  struct Announcement {
    std::string what;    // for the log: "a story", "a comment", ...
    std::string done;    // shown when the board acknowledged every write
    std::string failed;  // shown for a refusal that is a fault of the board
  };
  static Routine Announce(AwaitedWrites writes, Announcement texts,
                          std::function<void(State)> then = {});

  static std::string RefusalText(const Error& refusal, const std::string& fallback);
  // Logs a refused action ("the story", "a comment", ...) with the refusal's code and message.
  static void Log(const std::string& what, const Error& refusal);

 private:
  std::shared_ptr<BoardDatabase> database_;
  std::vector<Task<Done>> writes_;
  Error refusal_;
};

}  // namespace gh
