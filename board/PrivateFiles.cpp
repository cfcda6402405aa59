#include "board/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/Log.h"

namespace gh {
namespace {

// Drops the group's and others' bits of an open file or folder.
void Tighten(int fd, const std::string& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return;
  const mode_t mode = info.st_mode & 07777;
  if ((mode & 077) == 0) return;
  if (fchmod(fd, mode & 0700) != 0)
    Log::Warning("Cannot make " + path + " private to its owner: " + std::strerror(errno));
}

}  // namespace

Status PrivateFiles::PrepareFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{"Cannot make the folder " + folder + ": " + ec.message()};
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Ok();  // the open of the files in it says what is wrong
  Tighten(fd, folder);
  ::close(fd);
  return Ok();
}

void PrivateFiles::PrepareDatabaseFile(const std::string& path) {
  // A missing database file is made here, private from the start (nobody can hold a lock on a
  // file that did not exist); one that exists may be open elsewhere in this process.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path + suffix;
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const mode_t mode = info.st_mode & 07777;
    if ((mode & 077) == 0) continue;
    if (chmod(file.c_str(), mode & 0700) != 0)
      Log::Warning("Cannot make " + file + " private to its owner: " + std::strerror(errno));
  }
}

}  // namespace gh
