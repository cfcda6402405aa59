// JournalReader: reads an event journal back (see EventJournal for the format).
//
// A last line without its line feed (a write cut short by a kill) is ignored, and so is any
// other line that is not a JSON object with a time; such lines are counted, never fatal. The
// session's own lines are folded into the result: "alive" only moves the length on, "ended" and
// "interrupted" give the state. Any thread; reads the whole file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/record/EventJournal.h"
#include "platform/record/RecordFailure.h"

namespace gh {

struct JournalEvent {
  double t = 0.0;
  std::string tool;
  std::string kind;
  Json line;  // the whole line's object, with every field
};

enum class SessionState { Running, Ended, Interrupted };

struct JournalContents {
  JournalHeader header;
  std::vector<JournalEvent> events;  // in file order (which is time order)
  SessionState state = SessionState::Running;  // Running: no closing line (yet)
  std::string endReason;   // of an "ended" line: "user", "too-large", "disk-full", ...
  double length = 0.0;     // seconds: the time of the last line
  int skippedLines = 0;    // damaged lines ignored, the torn last one included
};

// Reads `file`. Fails with NotFound when it does not exist and Invalid when its first line is
// not a journal header.
RecordStatus ReadJournal(const std::filesystem::path& file, JournalContents* out);

}  // namespace gh
