/*
 * Finds a likely cause for storage that failed to open and gives the user a text for it. Diagnose
 * tests in a fixed order and the first match wins: write access, free space, then the error code
 * of the failed open. The code comes last because a read-only or full disk can surface as many
 * different open errors.
 */
#include "board/StorageProblem.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace gh {
namespace {

constexpr unsigned long long LEAST_ROOM_BYTES = 1 << 20;  // below this, a write soon fails

bool Writable(const std::string& path) {
  if (access(path.c_str(), F_OK) != 0) return true;  // not there: nothing stops creating it
  return access(path.c_str(), W_OK) == 0;
}

}  // namespace

StorageProblem::Kind StorageProblem::Diagnose(const std::string& folder,
                                              const std::vector<std::string>& files,
                                              ErrorCode openFailure) {
  if (!Writable(folder)) return Kind::ReadOnly;
  for (const std::string& name : files) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    // SQLite keeps these side files next to a database in WAL or rollback-journal mode, so they
    // are tested too; the empty suffix is the database itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      if (!Writable(path + suffix)) return Kind::ReadOnly;
    }
  }
  struct statvfs room {};
  // The free blocks are counted in units of f_frsize: 200 blocks of 4096 bytes are 819200, below
  // 1048576, so Full. If statvfs fails, space is not judged and the error code decides.
  if (statvfs(folder.c_str(), &room) == 0 &&
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < LEAST_ROOM_BYTES)
    return Kind::Full;
  if (openFailure == ErrorCode::Conflict) return Kind::Newer;
  if (openFailure == ErrorCode::Unavailable) return Kind::Busy;
  return Kind::Damaged;
}

const char* StorageProblem::Text(Kind kind) {
  switch (kind) {
    case Kind::ReadOnly:
      return "The stories cannot be used: their file on this device is read-only. Nothing was "
             "lost; they come back once the file can be written again.";
    case Kind::Full:
      return "The stories cannot be used: this device's storage is full. Nothing was lost; free "
             "some space and start the app again.";
    case Kind::Newer:
      return "The stories on this device were saved by a newer version of ghosthunt. Update "
             "the app to use them; they were left as they are.";
    case Kind::Busy:
      return "The stories cannot be opened right now: their file is in use or cannot be read. "
             "Start the app again in a moment.";
    case Kind::Damaged:
      break;
  }
  return "The stories cannot be used: their file on this device is damaged. It was left as it "
         "is.";
}

}  // namespace gh
