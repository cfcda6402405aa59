// SessionExport: copies a session out as a folder a person can open anywhere:
//
//   <exports>/<folder name>/events.jsonl   the journal as recorded
//                           events.csv     t, tool, kind, starred, what happened, the raw fields
//                           mix-0000.opus  the sound files, as recorded
//                           summary.txt    the session in words (SessionText::Summary)
//
// The folder name is the user's: a plain name (no '/', not "." or "..", no control characters,
// at most 100 bytes), made inside `exports` and never outside it; an existing folder is not
// overwritten (Conflict). Texts in the CSV that a spreadsheet would take for a formula (starting
// with = + - @) get a leading apostrophe. Failures leave no half folder behind. Main thread.
#pragma once

#include <filesystem>
#include <set>
#include <string_view>

#include "platform/record/RecordFailure.h"
#include "platform/record/SessionStore.h"

namespace gh {

class SessionExport {
 public:
  static bool IsValidFolderName(std::string_view name);

  // Exports session `id` of `store` into exports/<name>. Gives the folder made.
  static RecordStatus Export(const SessionStore& store, std::string_view id,
                             const std::filesystem::path& exports, std::string_view name,
                             std::filesystem::path* made);

  // The CSV of the events (with a header line).
  static std::string Csv(const JournalContents& contents, const std::set<size_t>& starred);
};

}  // namespace gh
