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
// storm of streams opening on one big node reads and formats it once. The kept first events
// hold at most FIRST_EVENT_BYTES together (the oldest go first); a node larger than that is
// read for each stream.
//
// Streams of stories (VisibilityFilter::Concerns) show each reader what a read shows them: the
// first value and every later event leave out the stories and comments the reader may not see.
// The node is still read once per node and position; its items (VisibilityFilter::ItemsOf) are
// read with it, each reader's blocks and standing once per reader (shared by their streams),
// and readers whose filter removes the same items share one formatted event. An event that
// concerns only items a reader may not see is not sent to them. When what a reader may see
// changes without a change below stories:
// - a report or a moderator's decision on an item (reports/{id}, moderation/{id}/state): the
//   streams at, above or below the item get it again as their readers may now see it (`set`
//   of its value, or `remove` of it), except readers whose view of it no decision changes
//   (its author, moderators, those who block its author);
// - a reader's blocks or moderator standing: each of their streams of stories gets its whole
//   value again (a `set` at path "").
// A resumed stream of stories gets the changes it missed as its reader may see them, or its
// whole value when a report, a decision or a change of its reader's standing lies between.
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
#include <set>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/TreeReader.h"
#include "board/VisibilityFilter.h"
#include "board/server/StreamEvents.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class StreamHub {
 public:
  static constexpr size_t HISTORY_SIZE = 8192;
  static constexpr size_t HISTORY_BYTES = 64 << 20;  // the window also ends at this much JSON
  static constexpr size_t FIRST_EVENT_BYTES = 256 << 20;

  using Text = StreamEvents::Text;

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

  // Runs body in one view of the tree, past the access rules (TreeReader::ReadTogether).
  using ViewReader = std::function<Result<TreeValue>(const TreeReader::Body&)>;
  // read: where the hub reads what the filter of stories needs (reports, decisions, blocks,
  // authors; past the access rules), so that those reads do not wait for the writes on the
  // store's connection; views: where it reads a stream's first value together with what the
  // filter needs of it (a page's decisions and reports in one read each). Empty: the store's
  // connection (item by item).
  explicit StreamHub(Board& board, TreeStore::CurrentReader read = {}, ViewReader views = {});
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
  using Viewer = VisibilityFilter::Viewer;
  using ViewerPtr = std::shared_ptr<const Viewer>;
  using Items = VisibilityFilter::Items;

  using Change = StreamEvents::Change;
  struct Member {
    Outlet* outlet = nullptr;
    uint64_t key = 0;
    uint64_t after = 0;  // changes up to this position are in what the stream was sent first
    ViewerPtr viewer;    // who reads, on a path of stories; null elsewhere
  };
  // The streams of one path.
  struct Group {
    BoardPath path;
    bool filtered = false;          // VisibilityFilter::Concerns(path)
    std::map<int, Member> members;  // by stream id
  };
  // The streams of stories of one signed-in reader, and how the reader is seen.
  struct Reader {
    ViewerPtr viewer;
    std::set<int> streams;
  };
  // A node of stories as read once, shown to each reader as the filter lets them see it; the
  // events are made once per list of removed items (under mutex_).
  struct Shown {
    TreeValue value;
    Items items;
    std::map<std::vector<uint32_t>, Text> events;
    size_t bytes = 0;   // held in memory, estimated
    bool kept = false;  // among the kept first events (its bytes count there)
  };
  // A node's whole value as a first event, valid until a change touches the node: the text,
  // or for a node of stories what is shown.
  struct FirstEvent {
    uint64_t readAt = 0;
    Text event;
    std::shared_ptr<Shown> shown;
    std::list<std::string>::iterator age;  // in firstAges_
  };
  using Made = StreamEvents::Made;
  // A report or decision that may show or hide the item at path (read when delivered).
  struct Decided {
    BoardPath path;
    TreeValue value;  // the item now
    Items items;
  };

  void OnChange(const TreeChange& change) GH_EXCLUDES(mutex_, streamsMutex_);
  // Ends every open stream and forgets the window: no id before position resumes.
  void Restart(uint64_t position, const std::string& why) GH_REQUIRES(mutex_)
      GH_EXCLUDES(streamsMutex_);
  struct First {
    uint64_t readAt = 0;
    Text event;                    // for a node of any other path
    std::shared_ptr<Shown> shown;  // for a node of stories
  };
  // The whole value of path as a first event, read at or after readAt (shared when kept).
  Result<First> FirstOf(const BoardPath& path, uint64_t readAt) GH_REQUIRES(mutex_);
  // The first event of first for viewer (made once per list of removed items).
  Text FirstFor(const First& first, const Viewer& viewer) GH_REQUIRES(mutex_);
  // The viewer for caller: the one their streams share, or read when a change not handed to
  // the hub yet may have changed it.
  Result<ViewerPtr> ViewerFor(const std::optional<std::string>& caller, bool undelivered)
      GH_REQUIRES(mutex_) GH_EXCLUDES(streamsMutex_);
  // Whether a change committed after the latest one handed to the hub (up to last) touches
  // path; also when that cannot be told.
  bool TouchedSinceDelivered(const BoardPath& path, int64_t last) GH_REQUIRES(mutex_);
  void KeepFirstEvent(const std::string& path, uint64_t readAt, Text event,
                      std::shared_ptr<Shown> shown) GH_REQUIRES(mutex_);
  void ForgetFirstEvent(std::map<std::string, FirstEvent>::iterator entry) GH_REQUIRES(mutex_);
  void TrimFirstEvents() GH_REQUIRES(mutex_);
  // Hands event to the outlets of group's streams that have not had change number yet.
  void Hand(const Text& event, const Group& group, uint64_t number) GH_REQUIRES(streamsMutex_);
  // Hands change to the streams of a group of stories, each as its reader may see it.
  void HandShown(const Change& change, const Group& group, const Text& event)
      GH_REQUIRES(streamsMutex_);
  // Hands the item of a report or decision to the streams of group whose view of it turns on
  // decisions.
  void HandDecided(const Decided& decided, uint64_t number, const Group& group)
      GH_REQUIRES(streamsMutex_);
  // The item whose reports or decision the change at path writes; none when it writes none.
  std::optional<Decided> DecidedBy(const BoardPath& path) GH_REQUIRES(mutex_);
  // Gives the streams of the readers whose standing the change at path may change their whole
  // value again, as the readers are now seen (of every reader with everyone).
  void ShowAgain(const BoardPath& path, uint64_t number, bool everyone) GH_REQUIRES(mutex_)
      GH_EXCLUDES(streamsMutex_);
  // Makes viewer the one of uid's streams.
  void SetViewer(const std::string& uid, const ViewerPtr& viewer) GH_REQUIRES(streamsMutex_);
  // Whether a change between after and the latest one changes what a resumed stream of
  // stories read by caller shows beyond its own events.
  bool ChangesViewSince(uint64_t after, const std::optional<std::string>& caller) const
      GH_REQUIRES(mutex_);

  Board& board_;
  const TreeStore::CurrentReader read_;
  const ViewReader views_;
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
  std::map<std::string, Group> groups_ GH_GUARDED_BY(streamsMutex_);    // by path text
  std::map<std::string, Reader> readers_ GH_GUARDED_BY(streamsMutex_);  // by uid
};

}  // namespace gh
