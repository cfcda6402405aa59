// SessionText: a recorded session in words, for people: the lines of the review, the summary
// of an export and the body of a shared story.
#pragma once

#include <set>
#include <string>

#include "platform/record/JournalReader.h"
#include "platform/record/SessionStore.h"

namespace gh {

class SessionText {
 public:
  // "1:02:03" (hours only when there are some: "2:03").
  static std::string Clock(double seconds);
  // The tool's name for people: "Spirit box", "Word generator", ...; the tool id itself for
  // names it does not know.
  static std::string ToolName(const std::string& tool);
  // What happened, without the time: "Jump to 98.4 FM", "Word: cold", "Note: cold spot".
  static std::string Describe(const JournalEvent& event);
  // "Interrupted", "Ended", "Recording".
  static std::string State(SessionState state);
  // "Attic · Dec 25 · 1:02:03 · 42 events · Interrupted" (no place: starts at the date).
  static std::string ListLine(const SessionSummary& s);
  // The summary: name, place, start (UTC), length, state, events by tool, the starred events
  // and every note, one per line. `starred` holds indices into contents.events.
  static std::string Summary(const JournalContents& contents, const std::set<size_t>& starred);
  // The body of a shared story: name, place, length and the starred events.
  static std::string StoryBody(const JournalContents& contents, const std::set<size_t>& starred);
};

}  // namespace gh
