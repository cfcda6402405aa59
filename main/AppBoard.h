// OpenAppBoard: opens the board the app uses and installs it as the process's default accounts
// service, database and backend: the remote board at url (RemoteBoard) when url is not empty,
// otherwise the embedded board (EmbeddedBoard). Both keep their files in dataDir.
// Never fails: a board that cannot be used says why through its readiness check (BoardBackend).
// The returned pointer keeps the board alive; hold it for as long as the app runs and drop it
// before the process exits. Call it once at start, from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/board/BoardDatabase.h"

namespace gh {

std::shared_ptr<BoardDatabase> OpenAppBoard(const std::string& url, const std::string& dataDir);

}  // namespace gh
