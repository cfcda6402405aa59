/*
 * Issues mailed reset codes and exchanges them for a new password. Request replaces the account's
 * stored record with a fresh hash, expiry time and zeroed count of wrong tries, then mails the
 * code itself. Confirm checks that record while removing it, and only then changes the password.
 * Both find the record through the account's user id, so the tree keeps a single live code per
 * account.
 */
#include "board/server/PasswordReset.h"

#include <sodium.h>

#include <chrono>

#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

// Two digits per byte, high half first: 0xAF gives "af". The loop variable is unsigned because a
// negative char would index before DIGITS.
std::string Hex(const std::string& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

// Request and Confirm must both hash through here, since Confirm compares the stored text with the
// hash of the code it was given.
std::string CodeHash(const std::string& code) {
  return Hex(AccountStore::TokenHash(code));
}

// Built as text, not as a number, so leading zeros survive and the code always has 8 digits, such
// as "00412907".
std::string NewCode() {
  std::string code;
  for (int i = 0; i < 8; ++i) code += static_cast<char>('0' + randombytes_uniform(10));
  return code;
}

// The uid comes from the account store, not from the client, so one that does not parse is
// reported as an internal error.
Result<BoardPath> ResetPath(const std::string& uid) {
  Result<BoardPath> path = BoardPath::Parse(std::string(PasswordReset::ROOT) + "/" + uid);
  if (!path) return Error{"not a user id", ErrorCode::Internal};
  return path;
}

// A missing or non-numeric member reads as 0. For "expiresMs" that means long expired, and for
// "wrong" no wrong tries yet.
int64_t Number(const TreeValue& node, std::string_view name) {
  const TreeValue* member = node.IsObject() ? node.Find(name) : nullptr;
  return member && member->IsNumber() ? static_cast<int64_t>(member->AsNumber()) : 0;
}

}  // namespace

PasswordReset::PasswordReset(Board& board, const SmtpMailer& mailer,
                             std::function<int64_t()> nowMs)
    : board_(board),
      mailer_(mailer),
      nowMs_(std::move(nowMs)),
      perSource_(10.0 / 60, 10),   // ten an hour from one address
      perAccount_(3.0 / 60, 3) {}  // three an hour for one account

int64_t PasswordReset::Now() const {
  if (nowMs_) return nowMs_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Status PasswordReset::Request(const std::string& email, const std::string& source) {
  if (!Available()) return Error{OFF, ErrorCode::NotFound};
  // Counted before the account is looked up, so requests for unknown addresses use up the source's
  // allowance too.
  if (perSource_.Take("source:" + source) > 0) return Error{TOO_MANY, ErrorCode::Throttled};
  Result<std::optional<BoardUser>> user = board_.accounts().FindUser(email);
  if (!user) return user.error();
  if (!*user) return Ok();  // the same answer: nobody learns whether the address has an account
  if (perAccount_.Take("account:" + (*user)->userId) > 0) {
    Log::Warning("Too many password reset codes asked for user " + (*user)->userId + ".");
    return Ok();  // as above; the account's owner still has the codes sent before
  }
  Result<BoardPath> path = ResetPath((*user)->userId);
  if (!path) return path.error();
  const std::string code = NewCode();
  TreeValue stored = TreeValue::Object();
  stored.Add("hash", TreeValue::String(CodeHash(code)));
  stored.Add("expiresMs", TreeValue::Integer(Now() + CODE_LIFETIME_MS));
  stored.Add("wrong", TreeValue::Integer(0));
  // The hash is stored before the mail goes out, so a code that arrives can be used at once. It
  // also means the previous code is already void if sending fails.
  if (Status kept = board_.tree().Apply(BoardWrite::Set(*path, std::move(stored))); !kept)
    return kept.error();
  const std::string body = "Someone asked to reset the password of your ghosthunt account.\n\n"
                           "Your code: " + code +
                           "\n\nIt is valid 15 minutes and once. If it was not you, ignore this "
                           "mail: your password stays as it is.\n";
  if (Status sent = mailer_.Send((*user)->email, SUBJECT, body); !sent) {
    Log::Error("A password reset code for user " + (*user)->userId +
               " could not be mailed: " + sent.message());
    return Error{"The code could not be sent now; try again in a while.", ErrorCode::Unavailable};
  }
  Log::Info("A password reset code was mailed for user " + (*user)->userId + ".");
  return Ok();
}

Status PasswordReset::Confirm(const std::string& email, const std::string& code,
                              const std::string& newPassword) {
  if (!Available()) return Error{OFF, ErrorCode::NotFound};
  // A password that cannot be set leaves the code for a better one.
  if (Status valid = AccountStore::CheckNewPassword(newPassword); !valid) return valid;
  Result<std::optional<BoardUser>> user = board_.accounts().FindUser(email);
  if (!user) return user.error();
  if (!*user) return Error{BAD_CODE, ErrorCode::Unauthenticated};
  Result<BoardPath> path = ResetPath((*user)->userId);
  if (!path) return path.error();
  // The code is taken in one transaction, so it serves once even when sent twice at once.
  bool wrong = false;
  int64_t wrongSoFar = 0;
  const int64_t now = Now();
  // The callback decides whether the removal goes ahead: an error from it leaves the record in
  // place and comes back as taken. It sees the record through current, so the check and the
  // removal concern the same state.
  Status taken = board_.tree().Apply(
      BoardWrite::Remove(*path),
      [&](size_t, const BoardPath&, const TreeValue&, const TreeStore::CurrentReader& current)
          -> Status {
        Result<TreeValue> stored = current(*path);
        if (!stored) return stored.error();
        const TreeValue* hash = stored->IsObject() ? stored->Find("hash") : nullptr;
        // A code is already expired at the exact millisecond of expiresMs. A missing record ends
        // here as well, with the same answer as a wrong code.
        if (!hash || hash->kind() != TreeValue::Kind::String || Number(*stored, "expiresMs") <= now)
          return Error{BAD_CODE, ErrorCode::Unauthenticated};
        wrongSoFar = Number(*stored, "wrong");
        if (hash->AsString() != CodeHash(code)) {
          // The caller gets the same BAD_CODE for an expired and a mistyped code, so this flag is
          // what tells the step below that a try must be counted.
          wrong = true;
          return Error{BAD_CODE, ErrorCode::Unauthenticated};
        }
        return Ok();
      });
  // The count needs a write of its own because the refused removal changed nothing. With 5
  // allowed, the first wrong try stores 1, the fourth stores 4, and the fifth finds 4 and removes
  // the record.
  if (wrong) {
    // Counted; past the allowance the code is void.
    const BoardWrite count =
        wrongSoFar + 1 >= WRONG_CODES_ALLOWED
            ? BoardWrite::Remove(*path)
            : BoardWrite::Set(*path->Child("wrong"), TreeValue::Integer(wrongSoFar + 1));
    (void)board_.tree().Apply(count);
  }
  if (!taken) return taken.error();
  // The code is spent by now, so if this fails the user has to request a new one.
  if (Status reset = board_.accounts().ResetPassword((*user)->userId, newPassword); !reset)
    return reset;
  Log::Info("User " + (*user)->userId +
            " set a new password with a mailed code; every session of theirs ended.");
  return Ok();
}

}  // namespace gh
