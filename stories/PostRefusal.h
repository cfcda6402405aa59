// PostRefusal: tells the user when the board refuses a story or comment they posted. Posting
// does not wait for the write (the confirmation toast shows at once); when the write then fails
// because the user posts faster than the board's rates allow (ErrorCode::Throttled) or may not
// post now (ErrorCode::Denied: a suspended account), the board's own message is shown as a
// toast. Other failures (out of reach: the write waits in the queue) show nothing here.
// Main thread.
#pragma once

#include <cstdint>

#include "platform/board/Task.h"

namespace gh {

class PostRefusal {
 public:
  static constexpr int32_t TOAST_SECONDS = 4;

  // Watches the write of a post.
  static void Watch(const Task<Done>& written);
};

}  // namespace gh
