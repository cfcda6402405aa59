/*
 * Checks the board address, opens the board and ties its stay in the services to the life of one
 * object. An empty address passes the check, as it selects the embedded board.
 */
#include "main/BoardChoice.h"

#include "main/AppBoard.h"
#include "platform/board/BoardServices.h"

namespace gh {

Result<std::unique_ptr<BoardChoice>> BoardChoice::Install(const std::string& boardAddress,
                                                          const std::filesystem::path& dataDir,
                                                          ServiceSet& services) {
  if (!boardAddress.empty() && !boardAddress.starts_with("http://") &&
      !boardAddress.starts_with("https://")) {
    return Error{"--board " + boardAddress + ": a board server's address starts with http:// or "
                 "https://"};
  }
  return std::make_unique<BoardChoice>(
      OpenAppBoard(boardAddress, (dataDir / "board").string(), services), services);
}

BoardChoice::BoardChoice(std::shared_ptr<BoardDatabase> board, ServiceSet& services)
    : board_(std::move(board)), services_(services) {}

BoardChoice::~BoardChoice() {
  // Withdrawn first, so that the services no longer offer the board when this object's hold on it
  // is dropped.
  WithdrawBoard(services_);
  board_.reset();
}

}  // namespace gh
