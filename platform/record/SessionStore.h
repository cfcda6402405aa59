// SessionStore: the folder of recorded sessions, <data dir>/sessions/<id>/, and its index.
//
// A session's folder holds its journal (events.jsonl) and its sound tracks in chunks
// (<track>-0000.opus, <track>-0001.opus, ... or .flac). The id is made from the start time
// (UTC "YYYYMMDD-HHMMSS", with "-2", "-3"... when taken) and is the only thing that names a
// path: names and places typed by the user live inside the journal, never in a path, and ids
// handed in from outside are checked (digits and '-' only) before they are used.
//
// Main thread only (the index reads every journal; it is meant for opening the list).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/JournalReader.h"
#include "platform/record/RecordFailure.h"

namespace gh {

struct SessionSummary {
  std::string id;
  std::string name;
  std::string place;
  int64_t startedUnixMs = 0;
  double length = 0.0;  // seconds
  int events = 0;
  SessionState state = SessionState::Running;
  std::string endReason;
};

class SessionStore {
 public:
  static constexpr const char* JOURNAL_FILE = "events.jsonl";

  // `folder` is <data dir>/sessions; it is made when the first session is.
  explicit SessionStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  static bool IsValidId(std::string_view id);

  // Makes the folder of a new session started at `unixMs` and gives its id.
  RecordStatus CreateSession(int64_t unixMs, std::string* id);
  // The folder of session `id`; asserts the id is valid.
  std::filesystem::path SessionFolder(std::string_view id) const;
  std::filesystem::path JournalFile(std::string_view id) const {
    return SessionFolder(id) / JOURNAL_FILE;
  }

  // Every session with a readable journal, newest first. Damaged folders are logged and left
  // out.
  std::vector<SessionSummary> List() const;
  // Reads one session's journal. NotFound for an unknown or invalid id.
  RecordStatus Read(std::string_view id, JournalContents* out) const;
  // The chunk files of one sound track ("mix", "mic") of a session, in order.
  std::vector<std::filesystem::path> SoundChunks(std::string_view id, std::string_view track) const;
  // Bytes in the session's folder.
  uint64_t SessionBytes(std::string_view id) const;

  // Closes the sessions that a killed or crashed run left open (no closing line): a torn last
  // line is cut off and an "interrupted" line is added at the time of the last line. `running`
  // (the session of this run, if any) is left alone. Gives the ids closed.
  std::vector<std::string> CloseInterrupted(std::string_view running = "");

 private:
  std::filesystem::path folder_;
};

}  // namespace gh
