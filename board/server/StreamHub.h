// StreamHub: the changes of the board's tree, fanned out to open event streams.
//
// The hub listens to every durable write of the store. Each change comes with the new value at
// the changed path, read by the store's delivery on a connection of its own (outside the
// writers' lock, so delivery keeps up with the writes the store takes). The hub keeps it in a
// window of the latest HISTORY_SIZE changes (and at most HISTORY_BYTES of their values), and
// hands each open stream whose path is at, above or
// below the change one event, formatted once per stream path and shared by every stream of
// that path:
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
// Whole values are shared: the first event of a node is made once per node and change-log
// position and handed to every stream that opens on the node until a change touches it, so a
// storm of streams opening on one big node reads and formats it once (not for nodes whose
// shown value depends on the reader, VisibilityFilter::Concerns: those are read for each
// stream). The kept first events hold at most FIRST_EVENT_BYTES together (the oldest go
// first); a node larger than that is read for each stream.
//
// Never a hole: when the store could not read the changed node (it tries again while the
// database is away, and gives up on other failures after a few tries), or the store
// says changes were trimmed from its log before they were delivered, every open stream is
// ended (it gets a null event) and no id before that point resumes any more, so clients
// reconnect and start again from the whole value.
//
// Outlets: a stream is opened with an outlet (one per thread that serves streams) and the
// outlet's own key for it. For each event the hub calls each outlet once, with the keys of all
// of its streams the event goes to, so handing an event to ten thousand streams on two threads
// is two calls. Outlets run on the delivery thread with the hub's lock held: they must only
// queue the work (post it to their thread) and must not call back into the hub. A null event
// means: end those streams.
//
// Threads: all functions may be called from any thread. Close never waits for a read of the
// store, so a thread serving streams may call it.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/Board.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class StreamHub {
 public:
  static constexpr size_t HISTORY_SIZE = 8192;
  static constexpr size_t HISTORY_BYTES = 64 << 20;  // the window also ends at this much JSON
  static constexpr size_t FIRST_EVENT_BYTES = 256 << 20;

  using Text = std::shared_ptr<const std::string>;

  // Where the events of a group of streams go; see the header comment.
  class Outlet {
   public:
    virtual ~Outlet() = default;
    virtual void Deliver(const Text& event, std::vector<uint64_t> keys) = 0;
  };

  struct Opened {
    int id = 0;
    std::vector<Text> first;  // the events to send before anything else
  };

  explicit StreamHub(Board& board);
  ~StreamHub();  // stops listening to the store; the board must outlive the hub
  StreamHub(const StreamHub&) = delete;
  StreamHub& operator=(const StreamHub&) = delete;

  // Opens a stream of path for caller: checks the read rule (fails with the board's message,
  // "Permission denied." when refused) and returns the first events. outlet receives every
  // later event of the stream, with key, until Close(id); it must outlive the stream.
  Result<Opened> Open(const std::optional<std::string>& caller, const BoardPath& path,
                      const std::string& lastEventId, Outlet& outlet, uint64_t key)
      GH_EXCLUDES(mutex_, streamsMutex_);
  // After Close returns, no event for the stream is handed to its outlet any more.
  void Close(int id) GH_EXCLUDES(streamsMutex_);
  size_t OpenCount() const GH_EXCLUDES(streamsMutex_);

  // An SSE comment line, sent to keep idle connections open.
  static const Text& KeepAliveText();

 private:
  struct Change {
    uint64_t number = 0;
    BoardPath path;
    std::shared_ptr<const TreeValue> value;  // null value: removed
    size_t bytes = 0;                         // of the value's JSON
  };
  struct Member {
    Outlet* outlet = nullptr;
    uint64_t key = 0;
    uint64_t after = 0;  // changes up to this position are in what the stream was sent first
  };
  // The streams of one path.
  struct Group {
    BoardPath path;
    std::map<int, Member> members;  // by stream id
  };
  // A node's whole value as a first event, valid until a change touches the node.
  struct FirstEvent {
    uint64_t readAt = 0;
    Text event;
    std::list<std::string>::iterator age;  // in firstAges_
  };

  void OnChange(const TreeChange& change) GH_EXCLUDES(mutex_, streamsMutex_);
  // Ends every open stream and forgets the window: no id before position resumes.
  void Restart(uint64_t position, const std::string& why) GH_REQUIRES(mutex_)
      GH_EXCLUDES(streamsMutex_);
  // The event for a stream at streamPath, or null when the change does not touch it.
  Text Format(const Change& change, const BoardPath& streamPath) const;
  static std::string EventId(uint64_t number);
  // The text of a stream's first event: the whole value as read at readAt.
  static std::string WholeValueEvent(uint64_t readAt, const TreeValue& value);
  // The whole value of path as a first event, read at or after readAt (shared when kept).
  Result<std::pair<uint64_t, Text>> FirstEventOf(const BoardPath& path, uint64_t readAt)
      GH_REQUIRES(mutex_);
  // Whether a change committed after the latest one handed to the hub (up to last) touches
  // path; also when that cannot be told.
  bool TouchedSinceDelivered(const BoardPath& path, int64_t last) GH_REQUIRES(mutex_);
  void KeepFirstEvent(const std::string& path, uint64_t readAt, Text event) GH_REQUIRES(mutex_);
  void ForgetFirstEvent(std::map<std::string, FirstEvent>::iterator entry) GH_REQUIRES(mutex_);
  // Hands event to the outlets of group's streams that have not had change number yet.
  void Hand(const Text& event, const Group& group, uint64_t number) GH_REQUIRES(streamsMutex_);

  Board& board_;
  int subscription_ = 0;

  // Orders the reads of changed nodes and of new streams' values, and guards the window and
  // the kept first events. Taken before streamsMutex_.
  mutable Mutex mutex_ GH_ACQUIRED_BEFORE(streamsMutex_);
  uint64_t lastNumber_ GH_GUARDED_BY(mutex_) = 0;   // the latest position handed out
  uint64_t resumeFloor_ GH_GUARDED_BY(mutex_) = 0;  // ids below this do not resume
  std::deque<Change> history_ GH_GUARDED_BY(mutex_);
  size_t historyBytes_ GH_GUARDED_BY(mutex_) = 0;
  std::map<std::string, FirstEvent> firstEvents_ GH_GUARDED_BY(mutex_);  // by path text
  std::list<std::string> firstAges_ GH_GUARDED_BY(mutex_);  // their paths, oldest first
  size_t firstBytes_ GH_GUARDED_BY(mutex_) = 0;

  // Guards the open streams, held only while events are handed out (never during a read).
  mutable Mutex streamsMutex_;
  int nextId_ GH_GUARDED_BY(streamsMutex_) = 1;
  // Stream id → its group's path text.
  std::map<int, std::string> streamPaths_ GH_GUARDED_BY(streamsMutex_);
  std::map<std::string, Group> groups_ GH_GUARDED_BY(streamsMutex_);  // by path text
};

}  // namespace gh
