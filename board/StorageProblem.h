// StorageProblem: why the board's files on this device cannot be used, judged after opening
// them failed, and what to tell the user about it. The judgement looks at the files themselves
// (and the open failure's code), never at a message's text:
// - ReadOnly: the folder or one of the board's files in it cannot be written (its mode, an
//   immutable flag, a read-only file system);
// - Full: the file system holding the folder has (almost) no room left;
// - Newer: the file was made by a newer version of the app (ErrorCode::Conflict);
// - Busy: the file is in use or could not be read for now (ErrorCode::Unavailable);
// - Damaged: anything else (not a database, a damaged database).
// Texts name no file: the paths go to the log. Nothing here suggests removing a file that may
// be healthy. Any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/board/ErrorCode.h"

namespace gh {

class StorageProblem {
 public:
  enum class Kind { ReadOnly, Full, Newer, Busy, Damaged };

  // files: the names, in folder, of the databases the open used.
  static Kind Diagnose(const std::string& folder, const std::vector<std::string>& files,
                       ErrorCode openFailure);
  static const char* Text(Kind kind);
};

}  // namespace gh
