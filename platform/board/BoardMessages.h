// BoardMessages: texts the board's two sides both say, kept once where the server side and the
// app's client may both see them. They are shown to people as they are; code decides by the
// error's ErrorCode, never by these texts.
#pragma once

namespace gh {

struct BoardMessages {
  // A session that is no longer valid (signed out, expired, or refreshed elsewhere).
  static constexpr const char* SESSION_ENDED = "Your session has ended. Please sign in again.";
};

}  // namespace gh
