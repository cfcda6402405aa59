/*
 * Turns one change of the tree into the text of a server-sent event for a stream's node. PartFor
 * finds where the change meets the node and which value applies there, EventText writes that as a
 * set or a remove, and Format joins the two for the text common to all readers. EventFor starts
 * from that common text and builds another only when items must be taken out for a viewer.
 */
#include "board/server/StreamEvents.h"

#include "platform/core/RecordWriter.h"

namespace gh {
namespace {

// Appends path relative to base as a JSON string.
void AppendRelative(std::string& out, const BoardPath& path, const BoardPath& base) {
  // Only the depth of base is used, so path must be at or below it: a/b/c relative to a gives b/c,
  // and path equal to base gives an empty string.
  std::string relative;
  for (size_t i = base.depth(); i < path.depth(); ++i) {
    if (i > base.depth()) relative += '/';
    relative += path.keys()[i];
  }
  RecordWriter::AppendQuoted(out, relative);
}

}  // namespace

std::string StreamEvents::EventId(uint64_t number) {
  return std::to_string(number);
}

bool StreamEvents::PartFor(const Change& change, const BoardPath& streamPath, BoardPath& at,
                           const TreeValue*& value) {
  value = change.value.get();
  if (change.path.IsWithin(streamPath)) {
    at = change.path;
    return true;
  }
  // With a change at a and a stream at a/b/c, the walk below looks up b, then c. A missing key
  // leaves value null, which EventText tells as a removal.
  if (!streamPath.IsWithin(change.path)) return false;
  // A change above the stream's node: the event carries the part of it at the node.
  for (size_t i = change.path.depth(); i < streamPath.depth() && value; ++i)
    value = value->Find(streamPath.keys()[i]);
  at = streamPath;
  return true;
}

StreamEvents::Text StreamEvents::EventText(uint64_t number, const BoardPath& at,
                                           const BoardPath& streamPath, const TreeValue* value) {
  const bool removed = !value || value->IsNull();
  std::string text;
  text.reserve(64 + at.depth() * 24);
  text += "id: ";
  text += EventId(number);
  text += removed ? "\nevent: remove\ndata: {\"path\":" : "\nevent: set\ndata: {\"path\":";
  AppendRelative(text, at, streamPath);
  if (!removed) {
    text += ",\"value\":";
    value->AppendJson(text);
  }
  text += "}\n\n";
  return std::make_shared<const std::string>(std::move(text));
}

StreamEvents::Text StreamEvents::Format(const Change& change, const BoardPath& streamPath) {
  BoardPath at;
  const TreeValue* value = nullptr;
  if (!PartFor(change, streamPath, at, value)) return nullptr;
  return EventText(change.number, at, streamPath, value);
}

StreamEvents::Text StreamEvents::EventFor(const Change& change, const BoardPath& streamPath,
                                          const Items& items,
                                          const VisibilityFilter::Viewer& viewer, const Text& shown,
                                          Made& made) {
  std::vector<uint32_t> removed = VisibilityFilter::Removed(viewer, items);
  if (removed.empty()) return shown;
  // A new entry starts null and stays null when nothing is left to send, so the next viewer with
  // the same removed list gets that answer without filtering again.
  auto [entry, fresh] = made.try_emplace(std::move(removed));
  if (!fresh) return entry->second;
  BoardPath at;
  const TreeValue* value = nullptr;
  PartFor(change, streamPath, at, value);
  if (!value || value->IsNull()) return entry->second = shown;  // a removal hides nothing
  // Nothing is sent of a change to items the viewer may not see at all.
  TreeValue part = VisibilityFilter::Without(*value, items, entry->first);
  if (!part.IsNull()) entry->second = EventText(change.number, at, streamPath, &part);
  return entry->second;
}

std::string StreamEvents::WholeValueEvent(uint64_t readAt, const TreeValue& value) {
  std::string text = "id: " + EventId(readAt) + "\nevent: set\ndata: {\"path\":\"\",\"value\":";
  value.AppendJson(text);
  text += "}\n\n";
  return text;
}

}  // namespace gh
