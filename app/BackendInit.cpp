/*
 * Checks at start-up that the board backend can be used and reports a problem in the log only,
 * leaving the app to go on.
 */
#include "app/BackendInit.h"

#include "platform/board/BoardBackend.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"

namespace gh {

void BackendInit::OnCreated() {
  std::shared_ptr<BoardBackend> backend = Runtime::Get().services().Find<BoardBackend>();
  if (!backend) {
    Log::Error("Could not resolve all board dependencies: no board backend is installed");
    return;
  }
  backend->CheckReady().ContinueOnWorker([](const TaskOutcome<BackendStatus>& outcome) {
    // When the outcome carries no value, a default BackendStatus is judged in its place.
    const BackendStatus status = outcome.value.value_or(BackendStatus{});
    if (!status.IsAvailable()) {
      Log::Error("Could not resolve all board dependencies: " + status.ToText());
    }
  });
}

}  // namespace gh
