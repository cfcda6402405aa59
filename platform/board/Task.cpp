/*
 * Creates the worker queue shared by the whole process on first use.
 */
#include "platform/board/Task.h"

namespace gh {

WorkQueue& TaskWorkers() {
  static WorkQueue workers(2, WorkQueue::AtStop::Discard);
  return workers;
}

}  // namespace gh
