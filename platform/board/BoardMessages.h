// BoardMessages: texts the board's two sides both say, kept once where the server side and the
// app's client may both see them. They are shown to people as they are; code decides by the
// error's ErrorCode, never by these texts.
#pragma once

namespace gh {

struct BoardMessages {
  // A session that is no longer valid (signed out, expired, or refreshed elsewhere).
  static constexpr const char* SESSION_ENDED = "Your session has ended. Please sign in again.";
  // An account request with nobody signed in.
  static constexpr const char* SIGN_IN_FIRST = "Sign in first.";
  // A password reset asked of a board that cannot mail codes.
  static constexpr const char* NO_RESET = "This board does not reset passwords by e-mail.";
};

}  // namespace gh
