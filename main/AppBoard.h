// OpenAppBoard: opens the board the app uses and provides it to `services` as their accounts
// service, database and backend (ProvideBoard): the remote board at url (RemoteBoard) when url
// is not empty, otherwise the embedded board (EmbeddedBoard). Both keep their files in dataDir.
// Never fails: a board that cannot be used says why through its readiness check (BoardBackend).
// The returned pointer keeps the board alive; hold it for as long as the app runs, withdraw it
// from the services and drop it before the process exits. Call it once at start, on the main
// thread.
#pragma once

#include <memory>
#include <string>

#include "platform/board/BoardDatabase.h"
#include "platform/core/ServiceSet.h"

namespace gh {

std::shared_ptr<BoardDatabase> OpenAppBoard(const std::string& url, const std::string& dataDir,
                                            ServiceSet& services);

}  // namespace gh
