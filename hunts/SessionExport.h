// SessionExport: copies a session out as a folder, or a zip, a person can open anywhere:
//
//   <name>/events.jsonl     the journal as recorded
//          events.csv       t, tool, kind, starred, what happened, the raw fields
//          mix-0000.opus    the sound files, as recorded ("mix" and "mic" tracks)
//          spectrogram.png  the microphone's spectrogram (SpectrogramPicture; SPECTROGRAM_COLUMNS_
//                           PER_SECOND columns a second, at most MAX_SPECTROGRAM_COLUMNS), when
//                           the session has a microphone track
//          summary.txt      the session in words (SessionText::Summary)
//
// Export() makes the folder exports/<name>; ExportZip() makes exports/<name>.zip (ExportZipAs()
// a zip file the user chose) holding the folder <name>/ (the sound files stored as they are, the texts compressed). The name is the
// user's: a plain name (no '/', not "." or "..", no control characters, at most 100 bytes),
// used inside `exports` and never outside it; an existing folder or zip is not overwritten
// (Conflict). Texts in the CSV that a spreadsheet would take for a formula (starting with
// = + - @) get a leading apostrophe. Failures leave no half folder or zip behind. Main thread.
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
  // Why a name that is not valid is refused.
  static constexpr const char* NAME_REFUSED =
      "Name the export with a plain name (no slashes, not . or ..)";

  // Exports session `id` of `store` into exports/<name>. Gives the folder made.
  static RecordStatus Export(const SessionStore& store, std::string_view id,
                             const std::filesystem::path& exports, std::string_view name,
                             std::filesystem::path* made);

  // The same as one zip file, exports/<name>.zip. Gives the file made.
  static RecordStatus ExportZip(const SessionStore& store, std::string_view id,
                                const std::filesystem::path& exports, std::string_view name,
                                std::filesystem::path* made);
  // The zip as the file `file`, the one the user chose in the desktop's file chooser (which has
  // asked them already whether to replace a file there): written beside it under another name
  // first, then put in its place, so a failed export leaves a file that was there as it was.
  static RecordStatus ExportZipAs(const SessionStore& store, std::string_view id,
                                  const std::filesystem::path& file, std::string_view name);

  static constexpr int SPECTROGRAM_COLUMNS_PER_SECOND = 4;
  static constexpr int MAX_SPECTROGRAM_COLUMNS = 8192;
  static constexpr int SPECTROGRAM_HEIGHT = 256;

  // The CSV of the events (with a header line).
  static std::string Csv(const JournalContents& contents, const std::set<size_t>& starred);
};

}  // namespace gh
