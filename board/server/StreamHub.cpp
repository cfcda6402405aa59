#include "board/server/StreamHub.h"

#include <algorithm>
#include <charconv>

#include "board/VisibilityFilter.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"
#include "platform/core/RecordWriter.h"

namespace gh {
namespace {

// Appends path relative to base as a JSON string.
void AppendRelative(std::string& out, const BoardPath& path, const BoardPath& base) {
  std::string relative;
  for (size_t i = base.depth(); i < path.depth(); ++i) {
    if (i > base.depth()) relative += '/';
    relative += path.keys()[i];
  }
  RecordWriter::AppendQuoted(out, relative);
}

// Calls touch for every entry of byPath (keyed by path text) at, above or below path. The
// entries are gathered first, so touch may erase the one it is given.
template <class Map, class Touch>
void ForEachTouched(Map& byPath, const BoardPath& path, Touch touch) {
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

}  // namespace

StreamHub::StreamHub(Board& board) : board_(board) {
  // Delivery starts after the changes committed before the store opened: a client that saw
  // up to the latest position misses nothing.
  if (Result<int64_t> last = board_.tree().LastPosition(); last && *last > 0)
    lastNumber_ = resumeFloor_ = static_cast<uint64_t>(*last);
  subscription_ =
      board_.tree().Subscribe(BoardPath(), [this](const TreeChange& change) { OnChange(change); });
}

StreamHub::~StreamHub() {
  board_.tree().Unsubscribe(subscription_);
}

const StreamHub::Text& StreamHub::KeepAliveText() {
  static const Text text = std::make_shared<const std::string>(": keep-alive\n\n");
  return text;
}

std::string StreamHub::EventId(uint64_t number) {
  return std::to_string(number);
}

StreamHub::Text StreamHub::Format(const Change& change, const BoardPath& streamPath) const {
  const TreeValue* value = change.value.get();
  const bool within = change.path.IsWithin(streamPath);
  if (!within) {
    if (!streamPath.IsWithin(change.path)) return nullptr;
    // A change above the stream's node: the event carries the part of it at the node.
    for (size_t i = change.path.depth(); i < streamPath.depth() && value; ++i)
      value = value->Find(streamPath.keys()[i]);
  }
  const bool removed = !value || value->IsNull();
  std::string text;
  text.reserve(64 + change.path.ToString().size() + (removed ? 0 : change.bytes));
  text += "id: ";
  text += EventId(change.number);
  text += removed ? "\nevent: remove\ndata: {\"path\":" : "\nevent: set\ndata: {\"path\":";
  if (within) {
    AppendRelative(text, change.path, streamPath);
  } else {
    text += "\"\"";
  }
  if (!removed) {
    text += ",\"value\":";
    value->AppendJson(text);
  }
  text += "}\n\n";
  return std::make_shared<const std::string>(std::move(text));
}

std::string StreamHub::WholeValueEvent(uint64_t readAt, const TreeValue& value) {
  std::string text = "id: " + EventId(readAt) + "\nevent: set\ndata: {\"path\":\"\",\"value\":";
  value.AppendJson(text);
  text += "}\n\n";
  return text;
}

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

void StreamHub::OnChange(const TreeChange& changed) {
  MutexLock lock(mutex_);
  const uint64_t position = static_cast<uint64_t>(changed.position);
  if (changed.gap) return Restart(position + 1, "changes were trimmed from the log before delivery.");
  const BoardPath& path = changed.path;
  if (!changed.value) {
    // The store could not read the new value: the change is not delivered, so no stream may
    // resume past it.
    return Restart(position, "a changed node could not be read.");
  }
  lastNumber_ = std::max(lastNumber_, position);
  Change change{position, path, changed.value};
  std::string json;
  change.value->AppendJson(json);
  change.bytes = json.size();
  // The kept whole values the change touches are out of date.
  // (The callbacks run inside ForEachTouched, under the locks held here.)
  ForEachTouched(firstEvents_, path,
                 [&](auto entry) GH_NO_THREAD_SAFETY_ANALYSIS { ForgetFirstEvent(entry); });
  {
    MutexLock streams(streamsMutex_);
    ForEachTouched(groups_, path, [&](auto entry) GH_NO_THREAD_SAFETY_ANALYSIS {
      const Group& group = entry->second;
      if (Text event = Format(change, group.path)) Hand(event, group, change.number);
    });
  }
  historyBytes_ += change.bytes;
  history_.push_back(std::move(change));
  while (history_.size() > HISTORY_SIZE || (historyBytes_ > HISTORY_BYTES && history_.size() > 1)) {
    historyBytes_ -= history_.front().bytes;
    history_.pop_front();
  }
}

void StreamHub::ForgetFirstEvent(std::map<std::string, FirstEvent>::iterator entry) {
  firstBytes_ -= entry->second.event->size();
  firstAges_.erase(entry->second.age);
  firstEvents_.erase(entry);
}

void StreamHub::KeepFirstEvent(const std::string& path, uint64_t readAt, Text event) {
  if (event->size() > FIRST_EVENT_BYTES) return;
  if (auto old = firstEvents_.find(path); old != firstEvents_.end()) ForgetFirstEvent(old);
  while (firstBytes_ + event->size() > FIRST_EVENT_BYTES)
    ForgetFirstEvent(firstEvents_.find(firstAges_.front()));
  firstBytes_ += event->size();
  firstAges_.push_back(path);
  firstEvents_.emplace(path, FirstEvent{readAt, std::move(event), std::prev(firstAges_.end())});
}

Result<std::pair<uint64_t, StreamHub::Text>> StreamHub::FirstEventOf(const BoardPath& path,
                                                                     uint64_t readAt) {
  const std::string key = path.ToString();
  Result<int64_t> last = board_.tree().LastPosition();
  if (auto kept = firstEvents_.find(key); kept != firstEvents_.end()) {
    // No change handed to the hub has touched the node since it was read; nor may one
    // committed but not handed over yet, so that the value is as a read after the commit.
    if (last && !TouchedSinceDelivered(path, *last)) {
      firstAges_.splice(firstAges_.end(), firstAges_, kept->second.age);
      return std::pair{kept->second.readAt, kept->second.event};
    }
    ForgetFirstEvent(kept);
  }
  // The value read holds every change committed before it, also those the hub has not been
  // handed yet: the stream skips those when they come.
  if (last && *last > 0) readAt = std::max(readAt, static_cast<uint64_t>(*last));
  Result<TreeValue> value = board_.tree().Read(path);
  if (!value) return value.error();
  Text event = std::make_shared<const std::string>(WholeValueEvent(readAt, *value));
  KeepFirstEvent(key, readAt, event);
  return std::pair{readAt, std::move(event)};
}

bool StreamHub::TouchedSinceDelivered(const BoardPath& path, int64_t last) {
  if (static_cast<uint64_t>(last) <= lastNumber_) return false;
  constexpr size_t MOST_LOOKED_AT = 1000;
  Result<std::vector<TreeChange>> committed =
      board_.tree().ChangesAfter(static_cast<int64_t>(lastNumber_), MOST_LOOKED_AT);
  if (!committed || committed->size() >= MOST_LOOKED_AT) return true;
  return std::any_of(committed->begin(), committed->end(), [&](const TreeChange& change) {
    return change.gap || change.path.IsWithin(path) || path.IsWithin(change.path);
  });
}

Result<StreamHub::Opened> StreamHub::Open(const std::optional<std::string>& caller,
                                          const BoardPath& path, const std::string& lastEventId,
                                          Outlet& outlet, uint64_t key) {
  // The rules are checked for every stream, also a resumed one.
  if (Status allowed = board_.CheckRead(caller, path); !allowed) return allowed.error();
  MutexLock lock(mutex_);
  Opened opened;
  std::optional<uint64_t> resumeAfter;
  uint64_t readAt = lastNumber_;
  if (!lastEventId.empty()) {
    uint64_t number = 0;
    const char* begin = lastEventId.data();
    const char* end = lastEventId.data() + lastEventId.size();
    auto [stop, ec] = std::from_chars(begin, end, number);
    bool inWindow = !history_.empty() ? number + 1 >= history_.front().number
                                      : number == lastNumber_;
    if (ec == std::errc() && stop == end && number >= resumeFloor_ && number <= lastNumber_ &&
        inWindow)
      resumeAfter = number;
  }
  if (resumeAfter) {
    for (const Change& change : history_) {
      if (change.number <= *resumeAfter) continue;
      if (Text event = Format(change, path)) opened.first.push_back(std::move(event));
    }
  } else if (VisibilityFilter::Concerns(path)) {
    // What the reader is shown depends on who reads: read for this stream alone.
    if (Result<int64_t> last = board_.tree().LastPosition(); last && *last > 0)
      readAt = std::max(readAt, static_cast<uint64_t>(*last));
    Result<TreeValue> value = board_.Read(caller, path);
    if (!value) return value.error();
    opened.first.push_back(std::make_shared<const std::string>(WholeValueEvent(readAt, *value)));
  } else {
    Result<std::pair<uint64_t, Text>> first = FirstEventOf(path, readAt);
    if (!first) return first.error();
    readAt = first->first;
    opened.first.push_back(std::move(first->second));
  }
  MutexLock streams(streamsMutex_);
  opened.id = nextId_++;
  const std::string pathText = path.ToString();
  Group& group = groups_[pathText];
  group.path = path;
  group.members.emplace(opened.id, Member{&outlet, key, readAt});
  streamPaths_.emplace(opened.id, pathText);
  return opened;
}

void StreamHub::Close(int id) {
  MutexLock streams(streamsMutex_);
  auto found = streamPaths_.find(id);
  if (found == streamPaths_.end()) return;
  auto group = groups_.find(found->second);
  group->second.members.erase(id);
  if (group->second.members.empty()) groups_.erase(group);
  streamPaths_.erase(found);
}

size_t StreamHub::OpenCount() const {
  MutexLock streams(streamsMutex_);
  return streamPaths_.size();
}

}  // namespace gh
