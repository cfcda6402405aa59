// StreamHub: the changes of the board's tree, fanned out to open event streams.
//
// The hub listens to every durable write of the store. Each change comes with the new value at
// the changed path, read by the store's delivery on a connection of its own (outside the
// writers' lock, so delivery keeps up with the writes the store takes). The hub keeps it in a window of the latest HISTORY_SIZE changes (and at
// most HISTORY_BYTES of their values), and hands each open stream whose path is at, above or
// below the change one event, formatted once per stream path:
//
//   id: <position>              (the change's position in the database's change log)
//   event: set | remove
//   data: {"path":"<changed path relative to the stream's path>","value":<new value>}
//
// Ids are change-log positions, the same in every server process on one database and across
// restarts. A stream opens with a `set` of its whole current value at path "" (Last-Event-ID
// empty, not a position, or outside the window), or, when resumed with a position still in the
// window, with the changes it missed. Events for one stream arrive in the order of the changes;
// a change may be repeated once when it lands while the stream is opening (applying it again
// changes nothing).
//
// Never a hole: when the store could not read the changed node (it tries again while the
// database is away, and gives up on other failures after a few tries), or the store
// says changes were trimmed from its log before they were delivered, every open stream is
// ended (its sink gets a null event) and no id before that point resumes any more, so clients
// reconnect and start again from the whole value.
//
// Threads: all functions may be called from any thread. Sinks run on the delivery thread with
// the hub's lock held: they must only queue the text (post it to the stream's own loop) and
// must not call back into the hub. A null event means: end the stream.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/Board.h"

namespace gh {

class StreamHub {
 public:
  static constexpr size_t HISTORY_SIZE = 8192;
  static constexpr size_t HISTORY_BYTES = 64 << 20;  // the window also ends at this much JSON

  using Text = std::shared_ptr<const std::string>;
  using Sink = std::function<void(const Text& event)>;

  struct Opened {
    int id = 0;
    std::vector<Text> first;  // the events to send before anything else
  };

  explicit StreamHub(Board& board);
  ~StreamHub();  // stops listening to the store; the board must outlive the hub
  StreamHub(const StreamHub&) = delete;
  StreamHub& operator=(const StreamHub&) = delete;

  // Opens a stream of path for caller: checks the read rule (fails with the board's message,
  // "Permission denied." when refused) and returns the first events. sink receives every later
  // event until Close(id).
  Result<Opened> Open(const std::optional<std::string>& caller, const BoardPath& path,
                      const std::string& lastEventId, Sink sink);
  // After Close returns, the sink is not called again.
  void Close(int id);
  size_t OpenCount() const;

  // An SSE comment line, sent to keep idle connections open.
  static const Text& KeepAliveText();

 private:
  struct Change {
    uint64_t number = 0;
    BoardPath path;
    std::shared_ptr<const TreeValue> value;  // null value: removed
    size_t bytes = 0;                         // of the value's JSON
  };
  struct Stream {
    BoardPath path;
    Sink sink;
    uint64_t after = 0;  // changes up to this position are in what the stream was sent first
  };

  void OnChange(const TreeChange& change);
  // Ends every open stream and forgets the window: no id before position resumes.
  void Restart(uint64_t position, const std::string& why);
  // The event for a stream at streamPath, or null when the change does not touch it.
  Text Format(const Change& change, const BoardPath& streamPath) const;
  static std::string EventId(uint64_t number);

  Board& board_;
  int subscription_ = 0;

  mutable std::mutex mutex_;
  uint64_t lastNumber_ = 0;   // the latest position handed out
  uint64_t resumeFloor_ = 0;  // ids below this do not resume
  std::deque<Change> history_;
  size_t historyBytes_ = 0;
  int nextId_ = 1;
  std::map<int, Stream> streams_;
  // Stream ids by the stream's path text, for finding the streams a change touches.
  std::map<std::string, std::set<int>> byPath_;
};

}  // namespace gh
