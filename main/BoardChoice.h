// BoardChoice: which board the program talks to, chosen once at start and installed as the
// process's default accounts service, database and backend.
//
// With no board address the embedded board is used, kept in <data dir>/board. A board that
// cannot be opened (a damaged file) is still installed: it reports why through its readiness
// check and fails every request, so the app shows it instead of stopping. An address given with
// --board needs the remote client, which this program does not carry yet: that is an error.
// Destroying the choice uninstalls the defaults, then closes the board (carrying out requests
// already issued). Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Result.h"

namespace gh {

class EmbeddedBoard;

class BoardChoice {
 public:
  static Result<std::unique_ptr<BoardChoice>> Install(const std::string& boardAddress,
                                                      const std::filesystem::path& dataDir);
  ~BoardChoice();

  explicit BoardChoice(std::shared_ptr<EmbeddedBoard> embedded);

 private:
  std::shared_ptr<EmbeddedBoard> embedded_;
};

}  // namespace gh
