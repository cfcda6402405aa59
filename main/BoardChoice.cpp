#include "main/BoardChoice.h"

#include "main/AppBoard.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardBackend.h"
#include "platform/board/BoardDatabase.h"

namespace gh {

Result<std::unique_ptr<BoardChoice>> BoardChoice::Install(const std::string& boardAddress,
                                                          const std::filesystem::path& dataDir) {
  if (!boardAddress.empty() && !boardAddress.starts_with("http://") &&
      !boardAddress.starts_with("https://")) {
    return Error{"--board " + boardAddress + ": a board server's address starts with http:// or "
                 "https://"};
  }
  return std::make_unique<BoardChoice>(OpenAppBoard(boardAddress, (dataDir / "board").string()));
}

BoardChoice::BoardChoice(std::shared_ptr<BoardDatabase> board) : board_(std::move(board)) {}

BoardChoice::~BoardChoice() {
  BoardAccounts::SetDefault(nullptr);
  BoardDatabase::SetDefault(nullptr);
  BoardBackend::SetDefault(nullptr);
  board_.reset();
}

}  // namespace gh
