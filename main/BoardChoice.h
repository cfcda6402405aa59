// BoardChoice: which board the program talks to, chosen once at start and provided to the
// runtime's services as their accounts service, database and backend.
//
// With no board address the embedded board is used, kept in <data dir>/board; with --board URL
// the board server at URL, with its outbox and session kept in <data dir>/board too. A board that
// cannot be used (a damaged file, a server that cannot be reached) is still installed: it says
// why through its readiness check, and the remote board keeps writes made offline for later.
// Destroying the choice withdraws the board from the services, then closes it (carrying out
// requests already issued); destroy it before the services end. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Result.h"

namespace gh {

class BoardDatabase;
class ServiceSet;

class BoardChoice {
 public:
  // Fails only for an address that is not an http:// or https:// URL.
  static Result<std::unique_ptr<BoardChoice>> Install(const std::string& boardAddress,
                                                      const std::filesystem::path& dataDir,
                                                      ServiceSet& services);
  ~BoardChoice();

  BoardChoice(std::shared_ptr<BoardDatabase> board, ServiceSet& services);

 private:
  std::shared_ptr<BoardDatabase> board_;
  ServiceSet& services_;
};

}  // namespace gh
