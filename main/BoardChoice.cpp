#include "main/BoardChoice.h"

#include "board/EmbeddedBoard.h"

namespace gh {

Result<std::unique_ptr<BoardChoice>> BoardChoice::Install(const std::string& boardAddress,
                                                          const std::filesystem::path& dataDir) {
  if (!boardAddress.empty()) {
    return Error{"--board " + boardAddress + ": this build has no remote board client; leave "
                 "--board out to use the board on this device"};
  }
  EmbeddedBoard::Options options;
  options.dataDir = (dataDir / "board").string();
  std::shared_ptr<EmbeddedBoard> board = EmbeddedBoard::Open(std::move(options));
  board->InstallAsDefault();
  return std::make_unique<BoardChoice>(std::move(board));
}

BoardChoice::BoardChoice(std::shared_ptr<EmbeddedBoard> embedded)
    : embedded_(std::move(embedded)) {}

BoardChoice::~BoardChoice() {
  BoardAccounts::SetDefault(nullptr);
  BoardDatabase::SetDefault(nullptr);
  BoardBackend::SetDefault(nullptr);
  embedded_.reset();
}

}  // namespace gh
