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
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path + suffix;
    const bool database = *suffix == '\0';
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
    if (database) flags |= O_CREAT;
    int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0) continue;
    Tighten(fd, file);
    ::close(fd);
  }
}

}  // namespace gh
