/*
 * Holds the process-wide accounts service behind a mutex; callers get shared ownership, so theirs
 * survives a later SetDefault(), or null before the first one.
 */
#include "platform/board/BoardAccounts.h"

#include <mutex>

namespace gh {
namespace {
std::mutex defaultMutex;
std::shared_ptr<BoardAccounts> defaultAccounts;
}  // namespace

std::shared_ptr<BoardAccounts> BoardAccounts::Default() {
  std::lock_guard lock(defaultMutex);
  return defaultAccounts;
}

void BoardAccounts::SetDefault(std::shared_ptr<BoardAccounts> accounts) {
  std::lock_guard lock(defaultMutex);
  defaultAccounts = std::move(accounts);
}

}  // namespace gh
