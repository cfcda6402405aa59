#include "platform/board/BoardDatabase.h"

#include <mutex>

#include "platform/board/BoardNode.h"
#include "platform/board/PushKeyMaker.h"

namespace gh {
namespace {
std::mutex defaultMutex;
std::shared_ptr<BoardDatabase> defaultDatabase;
}  // namespace

std::shared_ptr<BoardDatabase> BoardDatabase::Default() {
  std::lock_guard lock(defaultMutex);
  return defaultDatabase;
}

void BoardDatabase::SetDefault(std::shared_ptr<BoardDatabase> database) {
  std::lock_guard lock(defaultMutex);
  defaultDatabase = std::move(database);
}

BoardNode BoardDatabase::Root() {
  return BoardNode(shared_from_this(), BoardPath());
}

std::string BoardDatabase::MakeChildKey() {
  return PushKeyMaker::Shared().MakeKey();
}

}  // namespace gh
