/*
 * Turns session ids into folders below folder_ and answers questions about sessions by reading
 * those folders afresh, with no cached index. CreateSession() claims a new id by making its
 * folder; List() and CloseInterrupted() walk the folders and trust only those with a valid id and
 * a readable journal. Lookups by id go through IsValidId() before SessionFolder() builds a path. A
 * RecordStatus that holds a value is a failure, so a plain "if" on one is the error branch.
 */
#include "platform/record/SessionStore.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <ctime>

#include "platform/core/Log.h"
#include "platform/record/EventJournal.h"

namespace gh {

SessionStore::SessionStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The empty check must come first, as front() needs a character. With only digits and '-' allowed,
// an id can hold no dot or slash and so cannot lead out of folder_. "19700102-010101-2" passes;
// "-2" and "../x" do not.
bool SessionStore::IsValidId(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '-'; }) &&
         id.front() != '-';
}

std::filesystem::path SessionStore::SessionFolder(std::string_view id) const {
  // An assert is gone in builds with NDEBUG, so callers check the id themselves first.
  assert(IsValidId(id));
  return folder_ / std::string(id);
}

RecordStatus SessionStore::CreateSession(int64_t unixMs, std::string* id) {
  std::error_code ec;
  // A folder that exists already is not an error here, so this runs before each new session.
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    Log::Error("Sessions: cannot create " + folder_.string() + ": " + ec.message());
    return RecordFailure{ec == std::errc::no_space_on_device ? RecordErrorCode::DiskFull
                                                             : RecordErrorCode::Unavailable,
                         "The sessions folder cannot be created"};
  }
  // Whole seconds name the session, in UTC so that a change of time zone cannot reorder ids. For
  // example 90061500 ms becomes 90061 s, which gives "19700102-010101".
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char base[32];
  std::snprintf(base, sizeof base, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // Tries the plain name, then "-2" up to "-999". Making the folder is itself the test for a free
  // name, so two callers cannot both be given the same one.
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = n == 1 ? std::string(base) : std::string(base) + "-" + std::to_string(n);
    if (std::filesystem::create_directory(folder_ / candidate, ec)) {
      *id = std::move(candidate);
      return std::nullopt;
    }
    // create_directory() returns false without an error when the folder is already there; that
    // case falls through to the next number. A real error would repeat for each name, so it ends
    // the search.
    if (ec) {
      Log::Error("Sessions: cannot create a session folder in " + folder_.string() + ": " +
                 ec.message());
      return RecordFailure{ec == std::errc::no_space_on_device ? RecordErrorCode::DiskFull
                                                               : RecordErrorCode::Unavailable,
                           "The session folder cannot be created"};
    }
  }
  return RecordFailure{RecordErrorCode::Conflict, "Too many sessions started in one second"};
}

std::vector<SessionSummary> SessionStore::List() const {
  std::vector<SessionSummary> list;
  std::error_code ec;
  // With the error code overload, a folder that does not exist yet gives an empty walk and so an
  // empty list, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string id = entry.path().filename().string();
    if (!entry.is_directory() || !IsValidId(id)) continue;
    JournalContents contents;
    if (ReadJournal(entry.path() / JOURNAL_FILE, &contents)) continue;  // logged by the reader
    SessionSummary s;
    s.id = id;
    s.name = contents.header.name;
    s.place = contents.header.place;
    s.startedUnixMs = contents.header.startedUnixMs;
    s.length = contents.length;
    s.events = static_cast<int>(contents.events.size());
    s.state = contents.state;
    s.endReason = contents.endReason;
    list.push_back(std::move(s));
  }
  // Directory order is unspecified, so the sort alone sets the order. Equal start times fall back
  // to the id, compared as text, which keeps the result the same from call to call.
  std::sort(list.begin(), list.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return a.startedUnixMs != b.startedUnixMs ? a.startedUnixMs > b.startedUnixMs : a.id > b.id;
  });
  return list;
}

RecordStatus SessionStore::Read(std::string_view id, JournalContents* out) const {
  if (!IsValidId(id)) return RecordFailure{RecordErrorCode::NotFound, "The session was not found"};
  return ReadJournal(JournalFile(id), out);
}

std::vector<std::filesystem::path> SessionStore::SoundChunks(std::string_view id,
                                                             std::string_view track) const {
  std::vector<std::filesystem::path> chunks;
  if (!IsValidId(id)) return chunks;
  // The '-' belongs to the prefix: without it, track "mix" would also match a file such as
  // "mix2-0000.opus".
  const std::string prefix = std::string(track) + "-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(SessionFolder(id), ec)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && name.rfind(prefix, 0) == 0 && (ext == ".opus" || ext == ".flac")) {
      chunks.push_back(entry.path());
    }
  }
  // Sorting by path gives recording order because chunk numbers are padded: "mix-0002" comes
  // before "mix-0010". This holds while the numbers have four digits.
  std::sort(chunks.begin(), chunks.end());
  return chunks;
}

uint64_t SessionStore::SessionBytes(std::string_view id) const {
  uint64_t total = 0;
  if (!IsValidId(id)) return 0;
  std::error_code ec;
  // Only files directly in the folder are counted; the walk does not go down into subfolders.
  for (const auto& entry : std::filesystem::directory_iterator(SessionFolder(id), ec)) {
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);
  }
  return total;
}

std::vector<std::string> SessionStore::CloseInterrupted(std::string_view running) {
  std::vector<std::string> closed;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string id = entry.path().filename().string();
    // The running session's journal also has no closing line yet, so it must be skipped here or it
    // would be marked interrupted while still recording.
    if (!entry.is_directory() || !IsValidId(id) || id == running) continue;
    JournalContents contents;
    if (ReadJournal(entry.path() / JOURNAL_FILE, &contents)) continue;
    if (contents.state != SessionState::Running) continue;
    RecordFailure failure;
    auto journal = EventJournal::OpenForAppend(entry.path() / JOURNAL_FILE, &failure);
    if (!journal) continue;  // logged by the journal
    // The closing line takes the journal's last known time, not the present, so the idle time
    // after a crash does not count as length. The id is reported only when both the append and the
    // sync succeed.
    if (journal->Append(contents.length, "session", "interrupted") || journal->Sync()) continue;
    Log::Info("Sessions: closed the interrupted session " + id);
    closed.push_back(id);
  }
  std::sort(closed.begin(), closed.end());
  return closed;
}

}  // namespace gh
