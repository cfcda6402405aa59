/*
 * Hands out one process-wide backend, null until set; the mutex lets any thread fetch it while
 * another replaces it.
 */
#include "platform/board/BoardBackend.h"

#include <mutex>

namespace gh {
namespace {
std::mutex defaultMutex;
std::shared_ptr<BoardBackend> defaultBackend;
}  // namespace

std::shared_ptr<BoardBackend> BoardBackend::Default() {
  std::lock_guard lock(defaultMutex);
  return defaultBackend;
}

void BoardBackend::SetDefault(std::shared_ptr<BoardBackend> backend) {
  std::lock_guard lock(defaultMutex);
  defaultBackend = std::move(backend);
}

}  // namespace gh
