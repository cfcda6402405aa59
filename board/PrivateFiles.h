// PrivateFiles: the board's files on disk are their owner's alone. A board folder is made (or
// tightened, when it exists) to give nothing to the group or others (0700 when the owner has
// every right), and a database file with its -wal, -shm and -journal companions to 0600 (or
// less: an owner's own read-only setting is kept). The modes are set explicitly after creation,
// whatever the process's umask; SQLite gives the companions it creates the database file's mode.
//
// Failures to tighten are logged, not returned: a folder or file that cannot be changed is
// reported by the open that follows, if it cannot be used. Any thread.
#pragma once

#include <string>

#include "platform/core/Result.h"

namespace gh {

class PrivateFiles {
 public:
  // Makes the folder (and its parents) when missing, then takes the group's and others' rights
  // from the folder itself.
  static Status PrepareFolder(const std::string& folder);
  // Creates the database file empty with mode 0600 when missing, and takes the group's and
  // others' rights from it and from its companions that exist. Symbolic links are left alone.
  // The files are changed by name and never opened here once they exist: closing a descriptor
  // of a file drops every lock the process holds on it, also those of SQLite connections
  // already open on it, and another process could then reset the shared WAL index under them.
  static void PrepareDatabaseFile(const std::string& path);
};

}  // namespace gh
