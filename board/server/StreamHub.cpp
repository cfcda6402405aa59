#include "board/server/StreamHub.h"

#include <algorithm>
#include <charconv>

#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

std::string Relative(const BoardPath& path, const BoardPath& base) {
  std::string text;
  for (size_t i = base.depth(); i < path.depth(); ++i) {
    if (!text.empty()) text += '/';
    text += path.keys()[i];
  }
  return text;
}

std::string Quote(const std::string& text) {
  return TreeValue::String(text).ToJson();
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
  std::string relative;
  if (change.path.IsWithin(streamPath)) {
    relative = Relative(change.path, streamPath);
  } else if (streamPath.IsWithin(change.path)) {
    // A change above the stream's node: the event carries the part of it at the node.
    for (size_t i = change.path.depth(); i < streamPath.depth() && value; ++i)
      value = value->Find(streamPath.keys()[i]);
  } else {
    return nullptr;
  }
  std::string text = "id: " + EventId(change.number) + "\n";
  if (!value || value->IsNull()) {
    text += "event: remove\ndata: {\"path\":" + Quote(relative) + "}\n\n";
  } else {
    text += "event: set\ndata: {\"path\":" + Quote(relative) + ",\"value\":" + value->ToJson() +
            "}\n\n";
  }
  return std::make_shared<const std::string>(std::move(text));
}

void StreamHub::Restart(uint64_t position, const std::string& why) {
  Log::Warning("Every event stream ends and starts again from the whole value: " + why);
  history_.clear();
  historyBytes_ = 0;
  resumeFloor_ = std::max(resumeFloor_, position);
  lastNumber_ = std::max(lastNumber_, position);
  for (auto& [id, stream] : streams_) stream.sink(nullptr);
}

void StreamHub::OnChange(const TreeChange& changed) {
  std::lock_guard lock(mutex_);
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
  change.bytes = change.value->ToJson().size();
  // The streams at the path or above it: one lookup per ancestor.
  std::vector<std::pair<const std::string*, const std::set<int>*>> touched;
  BoardPath ancestor = path;
  std::vector<std::string> ancestors;
  for (;;) {
    ancestors.push_back(ancestor.ToString());
    if (ancestor.IsRoot()) break;
    ancestor = ancestor.Parent();
  }
  for (const std::string& text : ancestors) {
    auto found = byPath_.find(text);
    if (found != byPath_.end()) touched.emplace_back(&found->first, &found->second);
  }
  // The streams below the path.
  const std::string below = path.IsRoot() ? std::string() : path.ToString() + "/";
  for (auto it = byPath_.lower_bound(below); it != byPath_.end() && it->first.starts_with(below);
       ++it) {
    if (!it->first.empty()) touched.emplace_back(&it->first, &it->second);  // the root is above
  }
  for (const auto& [pathText, ids] : touched) {
    if (ids->empty()) continue;
    const BoardPath& streamPath = streams_.at(*ids->begin()).path;
    Text event = Format(change, streamPath);
    if (!event) continue;
    for (int id : *ids) {
      Stream& stream = streams_.at(id);
      if (change.number > stream.after) stream.sink(event);
    }
  }
  historyBytes_ += change.bytes;
  history_.push_back(std::move(change));
  while (history_.size() > HISTORY_SIZE || (historyBytes_ > HISTORY_BYTES && history_.size() > 1)) {
    historyBytes_ -= history_.front().bytes;
    history_.pop_front();
  }
}

Result<StreamHub::Opened> StreamHub::Open(const std::optional<std::string>& caller,
                                          const BoardPath& path, const std::string& lastEventId,
                                          Sink sink) {
  std::lock_guard lock(mutex_);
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
    // The rules are checked again for a resumed stream, as for a new one.
    if (Status allowed = board_.rules().CheckRead(caller, path); !allowed) {
      Log::Warning("A stream of \"" + path.ToString() + "\" was refused: " + allowed.message() +
                   ".");
      return Error{Board::PERMISSION_DENIED, ErrorCode::Denied};
    }
    for (const Change& change : history_) {
      if (change.number <= *resumeAfter) continue;
      if (Text event = Format(change, path)) opened.first.push_back(std::move(event));
    }
  } else {
    // The value read holds every change committed before it, also those the hub has not been
    // handed yet: the stream skips those when they come.
    readAt = lastNumber_;
    if (Result<int64_t> last = board_.tree().LastPosition(); last && *last > 0)
      readAt = std::max(readAt, static_cast<uint64_t>(*last));
    Result<TreeValue> value = board_.Read(caller, path);
    if (!value) return value.error();
    Change current{readAt, path, std::make_shared<const TreeValue>(std::move(value).value())};
    std::string text = "id: " + EventId(readAt) +
                       "\nevent: set\ndata: {\"path\":\"\",\"value\":" + current.value->ToJson() +
                       "}\n\n";
    opened.first.push_back(std::make_shared<const std::string>(std::move(text)));
  }
  opened.id = nextId_++;
  byPath_[path.ToString()].insert(opened.id);
  streams_.emplace(opened.id, Stream{path, std::move(sink), readAt});
  return opened;
}

void StreamHub::Close(int id) {
  std::lock_guard lock(mutex_);
  auto found = streams_.find(id);
  if (found == streams_.end()) return;
  auto byPath = byPath_.find(found->second.path.ToString());
  byPath->second.erase(id);
  if (byPath->second.empty()) byPath_.erase(byPath);
  streams_.erase(found);
}

size_t StreamHub::OpenCount() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

}  // namespace gh
