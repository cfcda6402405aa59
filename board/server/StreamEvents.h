// StreamEvents: the text of the events of an event stream (see StreamHub): a change as the event
// of a stream's node, whole or as one reader may see it (VisibilityFilter), and a node's whole
// value as a stream's first event.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/VisibilityFilter.h"
#include "platform/board/BoardPath.h"
#include "platform/board/TreeValue.h"

namespace gh {

class StreamEvents {
 public:
  using Text = std::shared_ptr<const std::string>;
  using Items = VisibilityFilter::Items;

  // A change of the tree as the hub keeps it.
  struct Change {
    uint64_t number = 0;
    BoardPath path;
    std::shared_ptr<const TreeValue> value;  // null value: removed
    size_t bytes = 0;                        // of the value's JSON
    // The stories and comments of the change (read when it was delivered); null when it
    // touches no stories.
    std::shared_ptr<const Items> items;
  };
  // Events made for the streams of one node, by list of removed items (null: nothing sent).
  using Made = std::map<std::vector<uint32_t>, Text>;

  // The event for a stream at streamPath, or null when the change does not touch it.
  static Text Format(const Change& change, const BoardPath& streamPath);
  // The part of change at or above streamPath (the value at the stream's node when the change
  // is above it); false when the change does not touch the stream's node.
  static bool PartFor(const Change& change, const BoardPath& streamPath, BoardPath& at,
                      const TreeValue*& value);
  // An event of position number setting value at at (at or below streamPath; null value:
  // a removal).
  static Text EventText(uint64_t number, const BoardPath& at, const BoardPath& streamPath,
                        const TreeValue* value);
  // The event of change for a stream at streamPath read by viewer: shown (the event for all)
  // when the viewer may see all of it, null when nothing of it; made once per list of removed
  // items. items: those of the stream's part of the change.
  static Text EventFor(const Change& change, const BoardPath& streamPath, const Items& items,
                       const VisibilityFilter::Viewer& viewer, const Text& shown, Made& made);
  static std::string EventId(uint64_t number);
  // The text of a stream's first event: the whole value as read at readAt.
  static std::string WholeValueEvent(uint64_t readAt, const TreeValue& value);
};

}  // namespace gh
