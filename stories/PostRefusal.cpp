/*
 * Attaches a main-thread continuation to the write and returns at once; a canceled or successful
 * write passes without a toast.
 */
#include "stories/PostRefusal.h"

#include "notify/Toaster.h"
#include "platform/board/ErrorCode.h"

namespace gh {

void PostRefusal::Watch(const Task<Done>& written) {
  written.ContinueOnMainThread([](const TaskOutcome<Done>& outcome) {
    if (!outcome.Failed()) return;
    if (outcome.code != ErrorCode::Throttled && outcome.code != ErrorCode::Denied) return;
    if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(outcome.message, TOAST_SECONDS);
  });
}

}  // namespace gh
