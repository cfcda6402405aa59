/*
 * Turns error codes into fixed names, and the errno values of failed writes into error codes.
 */
#include "platform/record/RecordFailure.h"

#include <cerrno>

namespace gh {

const char* RecordErrorName(RecordErrorCode code) {
  switch (code) {
    case RecordErrorCode::Invalid: return "invalid";
    case RecordErrorCode::NotFound: return "not-found";
    case RecordErrorCode::Conflict: return "conflict";
    case RecordErrorCode::TooLarge: return "too-large";
    case RecordErrorCode::DiskFull: return "disk-full";
    case RecordErrorCode::Unavailable: return "unavailable";
    case RecordErrorCode::Internal: return "internal";
  }
  // Reached only by a value outside the enumerators; with no default above, a compiler can warn of
  // a missing case.
  return "internal";
}

RecordErrorCode CodeForWriteErrno(int error) {
  if (error == ENOSPC || error == EDQUOT) return RecordErrorCode::DiskFull;
  if (error == EFBIG) return RecordErrorCode::TooLarge;
  return RecordErrorCode::Internal;
}

}  // namespace gh
