// PasswordReset: "Forgot password?" by e-mail. Request mails a single-use code of 8 digits to
// the account's address (SmtpMailer); Confirm with the code sets a new password and ends every
// session of the account.
//
// - A code is valid CODE_LIFETIME_MS (15 minutes) and once; a new request replaces the code
//   before it. Only its hash is stored, at resets/{uid} in the tree, where no rule lets any
//   client read or write. WRONG_CODES_ALLOWED wrong tries void it.
// - Requests are limited per source address and per account (in this process), and answer
//   the same whether or not an account has the address, so they tell nobody who has one.
// - Without an SMTP server (Available() false) both fail with OFF (ErrorCode::NotFound).
//
// Any thread; Request blocks while the mail is sent.
#pragma once

#include <functional>
#include <string>

#include "board/Board.h"
#include "board/server/AttemptLimiter.h"
#include "board/server/SmtpMailer.h"

namespace gh {

class PasswordReset {
 public:
  static constexpr int64_t CODE_LIFETIME_MS = 15 * 60 * 1000;
  static constexpr int WRONG_CODES_ALLOWED = 5;
  static constexpr const char* ROOT = "resets";
  static constexpr const char* SENT =
      "If an account has that address, a code is on its way to it. It is valid 15 minutes.";
  static constexpr const char* BAD_CODE = "That code is not valid or has expired.";
  static constexpr const char* OFF = "This board does not reset passwords by e-mail.";
  static constexpr const char* TOO_MANY = "Too many codes were asked for. Try again later.";
  static constexpr const char* SUBJECT = "Your ghosthunt password reset code";

  // nowMs: milliseconds since 1970 UTC; the system clock when empty. board and mailer must
  // outlive this.
  PasswordReset(Board& board, const SmtpMailer& mailer, std::function<int64_t()> nowMs = {});

  bool Available() const { return mailer_.Configured(); }

  // Mails a new code when an account has the address; Ok (SENT) either way. Fails with
  // TOO_MANY (Throttled) past the limits, OFF without a mailer.
  Status Request(const std::string& email, const std::string& source);
  // Sets newPassword when code is the address's live code (AccountStore's password rules
  // apply); fails with BAD_CODE (Unauthenticated) otherwise.
  Status Confirm(const std::string& email, const std::string& code,
                 const std::string& newPassword);

 private:
  int64_t Now() const;

  Board& board_;
  const SmtpMailer& mailer_;
  const std::function<int64_t()> nowMs_;
  AttemptLimiter perSource_;
  AttemptLimiter perAccount_;
};

}  // namespace gh
