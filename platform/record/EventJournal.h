// EventJournal: the append-only file of one session's events, one JSON value per line.
//
//   {"journal":2,"session":"20261225-064847","name":"Old mill","place":"","startedUnixMs":...}
//   [1.250,"spiritbox","jump",{"frequency":98.4}]
//   [2.000,"session","alive"]
//   ...
//   [3600.000,"session","ended",{"reason":"user"}]
//
// An event line is a compact array: time, tool, kind and, when it has any, an object of its
// fields (a busy night is mostly spirit-box jumps, so the names of the three members that every
// line has are left out). Journals of version 1 wrote each event as one object
// ({"t":1.250,"tool":"spiritbox","kind":"jump","frequency":98.4}); JournalReader reads both.
// The first line is the header (the wall-clock start); every later line carries `t`, seconds
// since the start on the caller's monotonic clock, with millisecond resolution. Each line is
// handed to the system in one write() as soon as it is appended, so a killed process loses no
// line it appended; Sync() puts the file on the disk (the session calls it once a second and at
// the end). A write that fails (a full disk) leaves the file cut back to its last whole line,
// closes the journal for writing and reports why; later appends fail at once with the same code.
//
// Appending formats into a buffer the journal keeps, so steady appends allocate nothing.
// One thread at a time (the main thread in the app).
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/record/EventField.h"
#include "platform/record/RecordFailure.h"

namespace gh {

struct JournalHeader {
  std::string session;  // the folder's id
  std::string name;
  std::string place;
  int64_t startedUnixMs = 0;
  std::string soundFormat;  // "opus", "flac" or "" for no sound
};

class EventJournal {
 public:
  static constexpr int VERSION = 2;
  // Longest text field kept; a longer one is cut at a character boundary.
  static constexpr size_t MAX_TEXT_BYTES = 2000;

  // Creates `file` (which must not exist) and writes the header line.
  static std::unique_ptr<EventJournal> Create(const std::filesystem::path& file,
                                              const JournalHeader& header,
                                              RecordFailure* failure);
  // Opens an existing journal to append to it (recovery), first cutting off a torn last line.
  static std::unique_ptr<EventJournal> OpenForAppend(const std::filesystem::path& file,
                                                     RecordFailure* failure);
  ~EventJournal();
  EventJournal(const EventJournal&) = delete;
  EventJournal& operator=(const EventJournal&) = delete;

  RecordStatus Append(double t, std::string_view tool, std::string_view kind,
                      std::span<const EventField> fields);
  RecordStatus Append(double t, std::string_view tool, std::string_view kind,
                      std::initializer_list<EventField> fields = {}) {
    return Append(t, tool, kind, std::span<const EventField>(fields.begin(), fields.size()));
  }
  // Puts what was written on the disk (fdatasync).
  RecordStatus Sync();

  // Bytes in the file now.
  uint64_t bytes() const { return bytes_; }
  bool failed() const { return failed_.has_value(); }

  // Adds `text` to `out` as a JSON string, cut to MAX_TEXT_BYTES at a character boundary.
  static void AppendText(std::string& out, std::string_view text);

 private:
  EventJournal(int fd, std::filesystem::path file, uint64_t bytes);
  RecordStatus WriteLine();

  int fd_;
  std::filesystem::path file_;
  uint64_t bytes_;
  std::string line_;
  RecordStatus failed_;
};

}  // namespace gh
