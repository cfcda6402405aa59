// RecordFailure: why a recording call failed, as a code callers decide by and a text for people.
//
// The text never holds a path or other internal detail; those go to the log where the failure
// happens.
#pragma once

#include <optional>
#include <string>

namespace gh {

enum class RecordErrorCode {
  Invalid,      // bad input (an empty name, a damaged file)
  NotFound,     // no such session or file
  Conflict,     // a session is already running, or none is
  TooLarge,     // the session reached its size cap
  DiskFull,     // the disk has no room left
  Unavailable,  // the encoder or the folder cannot be used
  Internal,     // any other failure of the system
};

// "invalid", "not-found", ... as written into the journal's end line.
const char* RecordErrorName(RecordErrorCode code);

struct RecordFailure {
  RecordErrorCode code;
  std::string message;
};

// The result of a call without a value: empty on success.
using RecordStatus = std::optional<RecordFailure>;

// The code for a failed write's errno: DiskFull for ENOSPC/EDQUOT, TooLarge for EFBIG,
// Internal otherwise.
RecordErrorCode CodeForWriteErrno(int error);

}  // namespace gh
