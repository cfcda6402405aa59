/*
 * Opens the remote board when an address is given and the embedded one otherwise. Each branch
 * keeps the concrete board type until ProvideBoard has received it, since the return type shows
 * callers only the database side.
 */
#include "main/AppBoard.h"

#include "board/EmbeddedBoard.h"
#include "board/client/RemoteBoard.h"
#include "platform/board/BoardServices.h"

namespace gh {

std::shared_ptr<BoardDatabase> OpenAppBoard(const std::string& url, const std::string& dataDir,
                                            ServiceSet& services) {
  if (!url.empty()) {
    RemoteBoard::Options options;
    options.url = url;
    options.dataDir = dataDir;
    std::shared_ptr<RemoteBoard> board = RemoteBoard::Open(std::move(options));
    ProvideBoard(services, board);
    return board;
  }
  EmbeddedBoard::Options options;
  options.dataDir = dataDir;
  std::shared_ptr<EmbeddedBoard> board = EmbeddedBoard::Open(std::move(options));
  ProvideBoard(services, board);
  return board;
}

}  // namespace gh
