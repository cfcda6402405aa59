/*
 * Delivers the committed changes of the board's tree to open event streams. Open answers with
 * either the kept changes after the client's last event id or the node's whole value, then
 * registers the stream in a group per path. OnChange formats each later change for the groups it
 * touches and hands it to their outlets, viewer by viewer where the visibility filter concerns the
 * path. mutex_ guards the history and the kept first events, streamsMutex_ the groups and readers;
 * where both are held, mutex_ is taken first.
 */
#include "board/server/StreamHub.h"

#include <algorithm>
#include <charconv>

#include "board/ModeratorList.h"
#include "board/server/StreamEvents.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"
#include "platform/core/RecordWriter.h"

namespace gh {
namespace {

// Calls touch for every entry of byPath (keyed by path text) at, above or below path. The
// entries are gathered first, so touch may erase the one it is given.
template <class Map, class Touch>
void ForEachTouched(Map& byPath, const BoardPath& path, Touch touch) {
  // A change at a/b looks up a/b, a and the root by exact key, then scans the keys that start with
  // a/b/. The slash keeps a sibling such as a/bc out. The scan needs a map ordered by key.
  std::vector<typename Map::iterator> touched;
  for (BoardPath ancestor = path;; ancestor = ancestor.Parent()) {
    if (auto found = byPath.find(ancestor.ToString()); found != byPath.end())
      touched.push_back(found);
    if (ancestor.IsRoot()) break;
  }
  const std::string below = path.IsRoot() ? std::string() : path.ToString() + "/";
  for (auto it = byPath.lower_bound(below); it != byPath.end() && it->first.starts_with(below);
       ++it) {
    if (!it->first.empty()) touched.push_back(it);  // the root is above
  }
  for (auto it : touched) touch(it);
}

// Whether the change at path writes reports or decisions (what the hidden state of items
// turns on): itemId is the item's id, empty when the change is above every item's.
bool WritesDecisions(const BoardPath& path, std::string& itemId) {
  const auto& keys = path.keys();
  if (path.IsRoot()) return true;
  if (keys[0] != "reports" && keys[0] != "moderation") return false;
  // moderation/x/state counts and moderation/x/story does not, while a write at moderation/x
  // itself counts because it covers the state below it.
  if (keys.size() >= 3 && keys[0] == "moderation" && keys[2] != "state") return false;
  itemId = keys.size() >= 2 ? keys[1] : std::string();
  return true;
}

// Whether the change at path may change what the filter takes from uid's reads beyond what
// is below stories: their blocks or moderator standing.
bool ChangesStanding(const BoardPath& path, const std::string& uid) {
  const auto& keys = path.keys();
  if (path.IsRoot()) return true;
  if (keys[0] == ModeratorList::ROOT) return keys.size() == 1 || keys[1] == uid;
  if (keys[0] != "users") return false;
  if (keys.size() == 1) return true;
  // A write at users/uid covers the blocks below it and so counts, as does users/uid/blocks/x;
  // another key under users/uid does not.
  return keys[1] == uid && (keys.size() == 2 || keys[2] == "blocks");
}

// Delivers events to outlets, one call per outlet and event with all of its keys.
class Batches {
 public:
  // Events are compared by pointer, not by text. Two streams share a call only when they were
  // given the same Text object, which the Made map provides for viewers with equal removed lists.
  void Add(StreamHub::Outlet* outlet, const StreamHub::Text& event, uint64_t key) {
    auto found = std::find_if(batches_.begin(), batches_.end(), [&](const Batch& batch) {
      return batch.outlet == outlet && batch.event == event;
    });
    if (found == batches_.end()) {
      batches_.push_back(Batch{outlet, event, {}});
      found = batches_.end() - 1;
    }
    found->keys.push_back(key);
  }
  void Deliver() {
    for (Batch& batch : batches_) batch.outlet->Deliver(batch.event, std::move(batch.keys));
    batches_.clear();
  }

 private:
  struct Batch {
    StreamHub::Outlet* outlet;
    StreamHub::Text event;
    std::vector<uint64_t> keys;
  };
  std::vector<Batch> batches_;
};

}  // namespace

// Either reader may be empty; the default then captures board by reference, so board must outlive
// the hub. Subscribing comes last because OnChange uses the numbers set just before it.
StreamHub::StreamHub(Board& board, TreeStore::CurrentReader read, ViewReader views)
    : board_(board),
      read_(read ? std::move(read) : TreeStore::CurrentReader([&board](const BoardPath& at) {
        return board.tree().Read(at);
      })),
      views_(views ? std::move(views) : ViewReader([&board](const TreeReader::Body& body) {
        return board.tree().ReadEach(body);
      })) {
  // Delivery starts after the changes committed before the store opened: a client that saw
  // up to the latest position misses nothing.
  if (Result<int64_t> last = board_.tree().LastPosition(); last && *last > 0)
    lastNumber_ = resumeFloor_ = static_cast<uint64_t>(*last);
  subscription_ =
      board_.tree().Subscribe(BoardPath(), [this](const TreeChange& change) { OnChange(change); });
}

StreamHub::~StreamHub() {
  // The subscribed callback holds this, so it must be gone before the members it uses are
  // destroyed.
  board_.tree().Unsubscribe(subscription_);
}

const StreamHub::Text& StreamHub::KeepAliveText() {
  static const Text text = std::make_shared<const std::string>(": keep-alive\n\n");
  return text;
}

// number is the position of the change. A member whose after is 40 already has the effect of
// change 40 and is skipped, while 41 goes out. Restart passes UINT64_MAX to get past this test.
// Callers hold streamsMutex_, so no stream of the group can be closed before its outlet is called.
void StreamHub::Hand(const Text& event, const Group& group, uint64_t number) {
  // One call per outlet, with all of its streams the event goes to.
  std::vector<std::pair<Outlet*, std::vector<uint64_t>>> byOutlet;
  for (const auto& [id, member] : group.members) {
    if (number <= member.after) continue;
    Outlet* outlet = member.outlet;
    auto found = std::find_if(byOutlet.begin(), byOutlet.end(),
                              [&](const auto& entry) { return entry.first == outlet; });
    if (found == byOutlet.end()) {
      byOutlet.emplace_back(outlet, std::vector<uint64_t>());
      found = byOutlet.end() - 1;
      found->second.reserve(group.members.size());
    }
    found->second.push_back(member.key);
  }
  for (auto& [outlet, keys] : byOutlet) outlet->Deliver(event, std::move(keys));
}

// Sends the common event when the group's part of the change holds no items, and otherwise asks
// EventFor for each member. made lives for one group and one change, because its keys are indexes
// into this item list and mean nothing for another.
void StreamHub::HandShown(const Change& change, const Group& group, const Text& event) {
  if (!change.items) return Hand(event, group, change.number);
  // The items of the stream's part of the change.
  const bool within = change.path.IsWithin(group.path);
  const Items below = within ? Items() : VisibilityFilter::Below(*change.items, group.path);
  const Items& items = within ? *change.items : below;
  if (items.list.empty()) return Hand(event, group, change.number);
  Made made;
  Batches batches;
  for (const auto& [id, member] : group.members) {
    if (change.number <= member.after) continue;
    if (Text shown = StreamEvents::EventFor(change, group.path, items, *member.viewer, event, made))
      batches.Add(member.outlet, shown, member.key);
  }
  batches.Deliver();
}

// Sends an item again after a report or decision on it: the item did not change, but who may see
// it may have. A viewer from whom it is now removed gets a remove event, others the value without
// the parts hidden from them. Viewers whose view does not turn on decisions are skipped.
void StreamHub::HandDecided(const Decided& decided, uint64_t number, const Group& group) {
  Change change{number, decided.path, std::make_shared<const TreeValue>(decided.value), 0, {}};
  BoardPath at;
  const TreeValue* value = nullptr;
  if (!StreamEvents::PartFor(change, group.path, at, value)) return;
  const bool within = decided.path.IsWithin(group.path);
  const Items below = within ? Items() : VisibilityFilter::Below(decided.items, group.path);
  const Items& items = within ? decided.items : below;
  // The decided item among them: the one of its depth at (or above) the event's value.
  auto item = std::find_if(items.list.begin(), items.list.end(), [&](const auto& candidate) {
    return candidate.depth == decided.path.depth() && candidate.at.empty();
  });
  if (item == items.list.end()) return;
  const uint32_t itemIndex = static_cast<uint32_t>(item - items.list.begin());
  const Text set = StreamEvents::EventText(number, at, group.path, value);
  Text removal;
  Made made;
  Batches batches;
  for (const auto& [id, member] : group.members) {
    if (number <= member.after || !VisibilityFilter::TurnsOnDecisions(*member.viewer, *item))
      continue;
    // A decided comment at stories/s/comments/c has depth 4 and its story depth 2, so a viewer
    // from whom the story is removed is skipped by the 2 < 4 test.
    std::vector<uint32_t> removed = VisibilityFilter::Removed(*member.viewer, items);
    // Nothing of an item below one the viewer may not see.
    if (std::any_of(removed.begin(), removed.end(),
                    [&](uint32_t i) { return items.list[i].depth < decided.path.depth(); }))
      continue;
    // removed holds indexes into items.list and must be in ascending order for this search. The
    // removal text is built for the first viewer who needs it and shared by the rest, so Batches
    // can group it.
    if (std::binary_search(removed.begin(), removed.end(), itemIndex)) {
      if (!removal) removal = StreamEvents::EventText(number, at, group.path, nullptr);
      batches.Add(member.outlet, removal, member.key);
    } else if (Text shown =
                   StreamEvents::EventFor(change, group.path, items, *member.viewer, set, made)) {
      batches.Add(member.outlet, shown, member.key);
    }
  }
  batches.Deliver();
}

// Gives up on continuing the open streams: drops the history and the kept values, raises the floor
// so that ids below position no longer resume, and hands each stream a null event, which stands
// for its end. The groups stay registered until Close is called for their streams.
void StreamHub::Restart(uint64_t position, const std::string& why) {
  Log::Warning("Every event stream ends and starts again from the whole value: " + why);
  history_.clear();
  historyBytes_ = 0;
  firstEvents_.clear();
  firstAges_.clear();
  firstBytes_ = 0;
  resumeFloor_ = std::max(resumeFloor_, position);
  lastNumber_ = std::max(lastNumber_, position);
  MutexLock streams(streamsMutex_);
  for (const auto& [path, group] : groups_) Hand(nullptr, group, UINT64_MAX);
}

// Finds the story or comment that a report or decision is about and reads its current value and
// items. The id does not say which of the two it is: a story is tried first by its authorId, and
// for a comment the story's id must come from the decision or from the reports. Returns nothing
// when the change is above single items, the item is gone or a needed read fails.
std::optional<StreamHub::Decided> StreamHub::DecidedBy(const BoardPath& path) {
  std::string itemId;
  if (!WritesDecisions(path, itemId) || itemId.empty()) return std::nullopt;
  const TreeStore::CurrentReader& read = read_;
  const auto authorAt = [&](const std::string& text) {
    Result<BoardPath> at = BoardPath::Parse(text);
    if (!at) return false;
    Result<TreeValue> author = read(*at);
    return author && author->kind() == TreeValue::Kind::String;
  };
  // The item is a story, or a comment of the story its decision or reports name.
  std::optional<std::string> itemPath;
  if (authorAt("stories/" + itemId + "/authorId")) {
    itemPath = "stories/" + itemId;
  } else {
    std::set<std::string> stories;
    const auto named = [&](const std::string& text) {
      Result<BoardPath> at = BoardPath::Parse(text);
      Result<TreeValue> value = at ? read(*at) : Result<TreeValue>(TreeValue());
      if (!value) return;
      const auto add = [&](const TreeValue* story) {
        if (story && story->kind() == TreeValue::Kind::String) stories.insert(story->AsString());
      };
      // The decision's story is a plain string, while reports/x has members that each carry a
      // story field; this helper reads both shapes.
      if (value->kind() == TreeValue::Kind::String) add(&*value);
      for (const TreeMember& report : value->members()) add(report.value.Find("story"));
    };
    named("moderation/" + itemId + "/story");
    named("reports/" + itemId);
    for (const std::string& story : stories) {
      const std::string comment = "stories/" + story + "/comments/" + itemId;
      if (authorAt(comment + "/authorId")) {
        itemPath = comment;
        break;
      }
    }
  }
  if (!itemPath) return std::nullopt;
  Result<BoardPath> at = BoardPath::Parse(*itemPath);
  if (!at) return std::nullopt;
  Result<TreeValue> value = read(*at);
  if (!value || value->IsNull()) return std::nullopt;
  Result<Items> items = board_.visibility().ItemsOf(*at, *value, read);
  if (!items) {
    Log::Warning("A decision on " + *itemPath +
                 " is not shown to open streams: " + items.message());
    return std::nullopt;
  }
  return Decided{*at, std::move(value).value(), std::move(items).value()};
}

// Callers hold streamsMutex_. The viewer is replaced in the reader's entry and in each of their
// streams, so that later changes are filtered by it. A reader without an entry is left alone.
void StreamHub::SetViewer(const std::string& uid, const ViewerPtr& viewer) {
  auto reader = readers_.find(uid);
  if (reader == readers_.end()) return;
  reader->second.viewer = viewer;
  for (int id : reader->second.streams) {
    auto path = streamPaths_.find(id);
    if (path == streamPaths_.end()) continue;
    auto group = groups_.find(path->second);
    if (group == groups_.end()) continue;
    if (auto member = group->second.members.find(id); member != group->second.members.end())
      member->second.viewer = viewer;
  }
}

// Sends the readers concerned the whole value of each of their filtered streams, as they may see
// it now. OnChange calls it with mutex_ held; streamsMutex_ is let go while the board is read, so
// streams may close meanwhile and are looked up again by id.
void StreamHub::ShowAgain(const BoardPath& path, uint64_t number, bool everyone) {
  // Most changes concern no reader's standing: they are told from the path alone.
  const auto& keys = path.keys();
  const bool aboveReaders = path.IsRoot() || (keys.size() == 1 && ChangesStanding(path, ""));
  if (!everyone && !aboveReaders && !ChangesStanding(path, keys[1])) return;
  std::vector<std::pair<std::string, ViewerPtr>> readers;
  {
    MutexLock streams(streamsMutex_);
    if (everyone || aboveReaders) {
      for (const auto& [uid, reader] : readers_) {
        if (everyone || ChangesStanding(path, uid)) readers.emplace_back(uid, reader.viewer);
      }
    } else if (auto reader = readers_.find(keys[1]); reader != readers_.end()) {
      readers.emplace_back(reader->first, reader->second.viewer);
    }
  }
  if (readers.empty()) return;
  const TreeStore::CurrentReader& read = read_;
  for (auto& [uid, old] : readers) {
    Result<Viewer> now = board_.visibility().ViewerOf(uid, read);
    if (!now) {
      Log::Warning("The streams of a reader are not shown their new blocks: " + now.message());
      continue;
    }
    // A write may leave the blocks and standing as they were, and then nothing is sent. With
    // everyone set it is the decisions that changed, not the viewer, so an equal viewer is no
    // reason to skip.
    if (!everyone && now->moderator == old->moderator && now->blocks == old->blocks) continue;
    ViewerPtr viewer = std::make_shared<const Viewer>(std::move(now).value());
    // Their streams' paths, then each whole value as they may see it now.
    std::map<std::string, std::vector<int>> byPath;
    {
      MutexLock streams(streamsMutex_);
      SetViewer(uid, viewer);
      if (auto reader = readers_.find(uid); reader != readers_.end()) {
        for (int id : reader->second.streams) {
          if (auto at = streamPaths_.find(id); at != streamPaths_.end())
            byPath[at->second].push_back(id);
        }
      }
    }
    for (const auto& [pathText, ids] : byPath) {
      Result<BoardPath> streamPath = BoardPath::Parse(pathText);
      Result<First> first = streamPath ? FirstOf(*streamPath, number) : streamPath.error();
      if (!first) {
        Log::Warning("A stream of " + pathText +
                     " is not shown its reader's new blocks: " + first.message());
        continue;
      }
      const Text event = FirstFor(*first, *viewer);
      MutexLock streams(streamsMutex_);
      auto group = groups_.find(pathText);
      if (group == groups_.end()) continue;
      Batches batches;
      for (int id : ids) {
        auto member = group->second.members.find(id);
        if (member == group->second.members.end() || number <= member->second.after) continue;
        // The value may already hold changes that are committed but not delivered yet. Raising
        // after makes the stream skip those when they come.
        member->second.after = std::max(member->second.after, first->readAt);
        batches.Add(member->second.outlet, event, member->second.key);
      }
      batches.Deliver();
    }
  }
}

// The order of steps matters. Items are read first, since a failure must restart the streams
// before anything is sent. Outdated kept values go next, so that ShowAgain cannot reuse them.
// Events follow, and the change is moved into the history last, when nothing here needs it any
// more.
void StreamHub::OnChange(const TreeChange& changed) {
  MutexLock lock(mutex_);
  const uint64_t position = static_cast<uint64_t>(changed.position);
  if (changed.gap)
    return Restart(position + 1, "changes were trimmed from the log before delivery.");
  const BoardPath& path = changed.path;
  // A removal comes as a pointer to a null value; a null pointer means that the read failed.
  if (!changed.value) {
    // The store could not read the new value: the change is not delivered, so no stream may
    // resume past it.
    return Restart(position, "a changed node could not be read.");
  }
  lastNumber_ = std::max(lastNumber_, position);
  Change change{position, path, changed.value, 0, {}};
  std::string json;
  change.value->AppendJson(json);
  change.bytes = json.size();
  const TreeStore::CurrentReader& read = read_;
  // The stories and comments of the change, as the filter of each reader will need them.
  const BoardPath storiesPath = *BoardPath::Parse("stories");
  if (VisibilityFilter::Concerns(path) || path.IsRoot()) {
    // A change at the root covers all stories, so the items come from its stories child, or from a
    // null value when it has none.
    const BoardPath& itemsPath = path.IsRoot() ? storiesPath : path;
    const TreeValue* value = path.IsRoot() ? change.value->Find("stories") : change.value.get();
    Result<Items> items =
        board_.visibility().ItemsOf(itemsPath, value ? *value : TreeValue(), read);
    if (!items) {
      return Restart(
          position, "what a change shows each reader could not be read (" + items.message() + ").");
    }
    if (!items->list.empty())
      change.items = std::make_shared<const Items>(std::move(items).value());
  }
  // The kept whole values the change touches are out of date; all of stories when the change
  // writes reports or decisions.
  // (The callbacks run inside ForEachTouched, under the locks held here.)
  ForEachTouched(firstEvents_, path,
                 [&](auto entry) GH_NO_THREAD_SAFETY_ANALYSIS { ForgetFirstEvent(entry); });
  std::string decidedId;
  const bool decides = WritesDecisions(path, decidedId);
  if (decides) {
    // A decision can alter what readers see of a kept story value although it was written on
    // another path. it++ steps on before the entry it pointed to is erased.
    for (auto it = firstEvents_.lower_bound("stories");
         it != firstEvents_.end() && it->first.starts_with("stories");) {
      ForgetFirstEvent(it++);
    }
  }
  std::optional<Decided> decided = decides ? DecidedBy(path) : std::nullopt;
  {
    MutexLock streams(streamsMutex_);
    ForEachTouched(groups_, path, [&](auto entry) GH_NO_THREAD_SAFETY_ANALYSIS {
      const Group& group = entry->second;
      Text event = StreamEvents::Format(change, group.path);
      if (!event) return;
      if (group.filtered)
        HandShown(change, group, event);
      else
        Hand(event, group, change.number);
    });
    if (decided) {
      // The decided item lies on another path than the change, so its groups need a second walk.
      ForEachTouched(groups_, decided->path, [&](auto entry) GH_NO_THREAD_SAFETY_ANALYSIS {
        if (entry->second.filtered) HandDecided(*decided, position, entry->second);
      });
    }
  }
  // Reports or decisions above every item's, or the standing of readers.
  ShowAgain(path, position, decides && decidedId.empty());
  historyBytes_ += change.bytes;
  history_.push_back(std::move(change));
  // The newest change is kept even when it alone exceeds HISTORY_BYTES.
  while (history_.size() > HISTORY_SIZE || (historyBytes_ > HISTORY_BYTES && history_.size() > 1)) {
    historyBytes_ -= history_.front().bytes;
    history_.pop_front();
  }
}

// Takes off exactly what the entry had added to firstBytes_, which for a filtered value includes
// the events made from it since. Clearing kept stops FirstFor from adding to the total for a value
// no longer held. The entry is erased last, because first refers to it.
void StreamHub::ForgetFirstEvent(std::map<std::string, FirstEvent>::iterator entry) {
  const FirstEvent& first = entry->second;
  if (first.shown) {
    firstBytes_ -= first.shown->bytes;
    first.shown->kept = false;
  } else {
    firstBytes_ -= first.event->size();
  }
  firstAges_.erase(first.age);
  firstEvents_.erase(entry);
}

void StreamHub::TrimFirstEvents() {
  // The front of firstAges_ is the least recently used path, as FirstOf moves a path to the end on
  // each use.
  while (firstBytes_ > FIRST_EVENT_BYTES && !firstAges_.empty())
    ForgetFirstEvent(firstEvents_.find(firstAges_.front()));
}

// A value larger than the whole budget is not kept. The new bytes are counted before trimming,
// while the path is not in firstAges_ yet, so room is made from older entries and not from the new
// one.
void StreamHub::KeepFirstEvent(const std::string& path, uint64_t readAt, Text event,
                               std::shared_ptr<Shown> shown) {
  const size_t bytes = shown ? shown->bytes : event->size();
  if (bytes > FIRST_EVENT_BYTES) return;
  if (auto old = firstEvents_.find(path); old != firstEvents_.end()) ForgetFirstEvent(old);
  firstBytes_ += bytes;
  TrimFirstEvents();
  if (shown) shown->kept = true;
  firstAges_.push_back(path);
  firstEvents_.emplace(
      path, FirstEvent{readAt, std::move(event), std::move(shown), std::prev(firstAges_.end())});
}

// Returns the kept value of the node while it is current, and otherwise reads and keeps a new one.
// For a filtered path the result is the tree with its items, from which FirstFor makes each
// viewer's text; for others it is the finished text.
Result<StreamHub::First> StreamHub::FirstOf(const BoardPath& path, uint64_t readAt) {
  const std::string key = path.ToString();
  // The position is taken before the value is read. A change committed in between is then in the
  // value and comes again as an event; in the opposite order a stream could skip a change its
  // value lacks.
  Result<int64_t> last = board_.tree().LastPosition();
  if (auto kept = firstEvents_.find(key); kept != firstEvents_.end()) {
    // No change handed to the hub has touched the node since it was read; nor may one
    // committed but not handed over yet, so that the value is as a read after the commit.
    if (last && !TouchedSinceDelivered(path, *last)) {
      firstAges_.splice(firstAges_.end(), firstAges_, kept->second.age);
      return First{kept->second.readAt, kept->second.event, kept->second.shown};
    }
    ForgetFirstEvent(kept);
  }
  // The value read holds every change committed before it, also those the hub has not been
  // handed yet: the stream skips those when they come.
  if (last && *last > 0) readAt = std::max(readAt, static_cast<uint64_t>(*last));
  // The value and its items in one view: its stories' decisions and reports in one read each.
  const bool filtered = VisibilityFilter::Concerns(path);
  std::optional<Items> items;
  Result<TreeValue> value = views_([&](const TreeReader::Reads& reads,
                                       const ObjectChildrenReader& children) {
    Result<TreeValue> read = reads(path, QueryOptions());
    if (!read || !filtered) return read;
    const TreeStore::CurrentReader current = [&reads](const BoardPath& at) {
      return reads(at, QueryOptions());
    };
    Result<Items> found = board_.visibility().ItemsOf(path, *read, current, children);
    if (!found) return Result<TreeValue>(found.error());
    items = std::move(found).value();
    return read;
  });
  if (!value) return value.error();
  First first{readAt, nullptr, nullptr};
  if (filtered) {
    first.shown = std::make_shared<Shown>();
    // The JSON is written only to be measured: 1000 characters count as 4000 bytes.
    std::string json;
    value->AppendJson(json);
    // Held as a tree: a few times its JSON text.
    first.shown->bytes = 4 * json.size();
    first.shown->value = std::move(value).value();
    first.shown->items = std::move(items).value();
  } else {
    first.event =
        std::make_shared<const std::string>(StreamEvents::WholeValueEvent(readAt, *value));
  }
  KeepFirstEvent(key, readAt, first.event, first.shown);
  return first;
}

// Viewers with the same removed list share one text. Its size is added to shown.bytes and, while
// the value is kept, to the total as well, so that ForgetFirstEvent later takes off the same sum.
// Trimming may drop this very entry; first still owns the Shown, so the returned text stays valid.
StreamHub::Text StreamHub::FirstFor(const First& first, const Viewer& viewer) {
  if (!first.shown) return first.event;
  Shown& shown = *first.shown;
  std::vector<uint32_t> removed = VisibilityFilter::Removed(viewer, shown.items);
  auto [entry, fresh] = shown.events.try_emplace(std::move(removed));
  if (!fresh) return entry->second;
  const TreeValue value = VisibilityFilter::Without(shown.value, shown.items, entry->first);
  entry->second =
      std::make_shared<const std::string>(StreamEvents::WholeValueEvent(first.readAt, value));
  shown.bytes += entry->second->size();
  if (shown.kept) {
    firstBytes_ += entry->second->size();
    TrimFirstEvents();
  }
  return entry->second;
}

// Doubt counts as touched: a failed read, a gap, or a full page of 1000 changes, behind which more
// may wait, makes FirstOf read the value afresh. For a filtered path a report or decision counts
// too, wherever it was written.
bool StreamHub::TouchedSinceDelivered(const BoardPath& path, int64_t last) {
  if (static_cast<uint64_t>(last) <= lastNumber_) return false;
  constexpr size_t MOST_LOOKED_AT = 1000;
  Result<std::vector<TreeChange>> committed =
      board_.tree().ChangesAfter(static_cast<int64_t>(lastNumber_), MOST_LOOKED_AT);
  if (!committed || committed->size() >= MOST_LOOKED_AT) return true;
  const bool shown = VisibilityFilter::Concerns(path);
  return std::any_of(committed->begin(), committed->end(), [&](const TreeChange& change) {
    std::string itemId;
    return change.gap || change.path.IsWithin(path) || path.IsWithin(change.path) ||
           (shown && WritesDecisions(change.path, itemId));
  });
}

// ShowAgain renews the viewers in readers_ only for delivered changes. With undelivered set such a
// viewer may be behind, so the board is read instead.
Result<StreamHub::ViewerPtr> StreamHub::ViewerFor(const std::optional<std::string>& caller,
                                                  bool undelivered) {
  static const ViewerPtr signedOut = std::make_shared<const Viewer>();
  if (!caller) return signedOut;
  if (!undelivered) {
    MutexLock streams(streamsMutex_);
    if (auto reader = readers_.find(*caller); reader != readers_.end())
      return reader->second.viewer;
  }
  Result<Viewer> viewer = board_.visibility().ViewerOf(caller, read_);
  if (!viewer) return viewer.error();
  return std::make_shared<const Viewer>(std::move(viewer).value());
}

// When this is true, Open does not resume a filtered stream: a replay sends only the changed
// nodes, while a decision or a new block also alters what the reader may see of items that did not
// change.
bool StreamHub::ChangesViewSince(uint64_t after, const std::optional<std::string>& caller) const {
  // The window is in the order of the changes: only its end lies after.
  for (auto change = history_.rbegin(); change != history_.rend() && change->number > after;
       ++change) {
    std::string itemId;
    if (WritesDecisions(change->path, itemId) || (caller && ChangesStanding(change->path, *caller)))
      return true;
  }
  return false;
}

Result<StreamHub::Opened> StreamHub::Open(const std::optional<std::string>& caller,
                                          const BoardPath& path, const std::string& lastEventId,
                                          Outlet& outlet, uint64_t key) {
  // The rules are checked for every stream, also a resumed one.
  if (Status allowed = board_.CheckRead(caller, path); !allowed) return allowed.error();
  // Held to the end, so OnChange cannot run between gathering the first events and registering the
  // stream; otherwise a change could be missed in between.
  MutexLock lock(mutex_);
  Opened opened;
  const bool filtered = VisibilityFilter::Concerns(path);
  ViewerPtr viewer;
  // viewer stays null for an unfiltered path. HandShown and HandDecided dereference it, and
  // OnChange calls them only for groups with filtered set.
  if (filtered) {
    // A change committed but not handed over yet may have changed the reader's standing.
    Result<int64_t> last = board_.tree().LastPosition();
    Result<ViewerPtr> found =
        ViewerFor(caller, !last || static_cast<uint64_t>(*last) > lastNumber_);
    if (!found) return found.error();
    viewer = std::move(found).value();
  }
  std::optional<uint64_t> resumeAfter;
  // A resumed stream is replayed up to lastNumber_, which is thus its after number; a whole value
  // brings its own position instead.
  uint64_t readAt = lastNumber_;
  if (!lastEventId.empty()) {
    uint64_t number = 0;
    const char* begin = lastEventId.data();
    const char* end = lastEventId.data() + lastEventId.size();
    auto [stop, ec] = std::from_chars(begin, end, number);
    // With changes 41 to 50 in the window, id 40 resumes and gets all ten, while 39 does not, as a
    // change 40 would be missing. With an empty window only the latest id resumes. Text that is
    // not wholly a number, or a number past lastNumber_, leads to the whole value.
    bool inWindow =
        !history_.empty() ? number + 1 >= history_.front().number : number == lastNumber_;
    if (ec == std::errc() && stop == end && number >= resumeFloor_ && number <= lastNumber_ &&
        inWindow && !(filtered && ChangesViewSince(number, caller)))
      resumeAfter = number;
  }
  if (resumeAfter) {
    for (const Change& change : history_) {
      if (change.number <= *resumeAfter) continue;
      Text event = StreamEvents::Format(change, path);
      if (event && filtered && change.items) {
        const bool within = change.path.IsWithin(path);
        const Items below = within ? Items() : VisibilityFilter::Below(*change.items, path);
        Made made;
        event = StreamEvents::EventFor(change, path, within ? *change.items : below, *viewer, event,
                                       made);
      }
      // The event is null when the change does not touch the node or the viewer may see nothing of
      // it, so a resumed stream can start with no events.
      if (event) opened.first.push_back(std::move(event));
    }
  } else {
    Result<First> first = FirstOf(path, readAt);
    if (!first) return first.error();
    readAt = first->readAt;
    opened.first.push_back(filtered ? FirstFor(*first, *viewer) : first->event);
  }
  // groups_, streamPaths_ and readers_ are updated under one lock, as Close counts on finding a
  // group for each id in streamPaths_.
  MutexLock streams(streamsMutex_);
  opened.id = nextId_++;
  const std::string pathText = path.ToString();
  Group& group = groups_[pathText];
  group.path = path;
  group.filtered = filtered;
  group.members.emplace(opened.id, Member{&outlet, key, readAt, viewer});
  streamPaths_.emplace(opened.id, pathText);
  if (filtered && caller) {
    Reader& reader = readers_[*caller];
    reader.streams.insert(opened.id);
    // Pointers are compared: a viewer taken from readers_ is the same object and needs no update,
    // while one read afresh is passed on to the reader's other streams, so that all are filtered
    // alike.
    if (reader.viewer != viewer) {
      reader.viewer = viewer;
      SetViewer(*caller, viewer);  // read afresh: newer than the one the others had
    }
  }
  return opened;
}

// An unknown or already closed id does nothing. The last stream of a reader or path takes that
// entry with it. The member is erased only after its viewer's uid has been used to find the
// reader.
void StreamHub::Close(int id) {
  MutexLock streams(streamsMutex_);
  auto found = streamPaths_.find(id);
  if (found == streamPaths_.end()) return;
  auto group = groups_.find(found->second);
  if (auto member = group->second.members.find(id); member != group->second.members.end() &&
                                                    member->second.viewer &&
                                                    member->second.viewer->uid) {
    auto reader = readers_.find(*member->second.viewer->uid);
    if (reader != readers_.end()) {
      reader->second.streams.erase(id);
      if (reader->second.streams.empty()) readers_.erase(reader);
    }
  }
  group->second.members.erase(id);
  if (group->second.members.empty()) groups_.erase(group);
  streamPaths_.erase(found);
}

size_t StreamHub::OpenCount() const {
  MutexLock streams(streamsMutex_);
  return streamPaths_.size();
}

}  // namespace gh
