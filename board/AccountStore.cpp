/*
 * Applies the sign-in policy on top of an AccountEngine: it makes tokens, hashes passwords, counts
 * attempts and reports ended sessions. Clients get random tokens while the engine is given only
 * their hashes. The mutex guards the engine calls, and password checks and new hashes run through
 * hasher_ with the mutex released, so a slow hash does not hold up other callers. SignIn first
 * books an attempt as a failure, then settles it with Succeeded or GiveBack, or lets it stand.
 * ChangePassword and DeleteAccount reuse Authenticate and SignIn as proof, and the listener for
 * ended sessions is called after the lock is released.
 */
#include "board/AccountStore.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

// Must stay longer than both longest waits below: a row is reset this long after its last failure,
// and a shorter time would cut a running wait short.
constexpr int64_t FORGET_AFTER_MS = 60 * 60 * 1000;
constexpr int64_t LONGEST_WAIT_MS = 15 * 60 * 1000;
constexpr int64_t LONGEST_ACCOUNT_WAIT_MS = 60 * 1000;  // an account is slowed, never blocked
constexpr int64_t FORGET_EVERY_MS = 60 * 1000;

// 32 random bytes become 43 characters of URL-safe base64; the encoded length also counts the
// closing zero, so the array can be returned as a C string.
std::string RandomToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

// randombytes_uniform picks each of the 62 letters with equal chance, which a plain remainder
// would not. Letters and digits alone keep the id usable as one segment of a tree path.
std::string RandomUserId() {
  static const char* letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string id(28, '0');
  for (char& c : id) c = letters[randombytes_uniform(62)];
  return id;
}

bool IsValidEmail(const std::string& email) {
  if (email.size() < 3 || email.size() > 254) return false;
  size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at > 64 ||
      email.find('@', at + 1) != std::string::npos) {
    return false;
  }
  // Read as unsigned, so that the bytes of non-ASCII letters are not negative and caught by the
  // test for control characters.
  for (unsigned char c : email) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '(' || c == ')' || c == ',' || c == ';' ||
        c == '<' || c == '>' || c == '[' || c == ']' || c == '\\') {
      return false;
    }
  }
  std::string domain = email.substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find('.') == std::string::npos || domain.find("..") != std::string::npos) {
    return false;
  }
  return true;
}

std::string EmailKey(const std::string& email) {
  std::string key = email;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return key;
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. An é is the
// bytes C3 A9 and counts once, so eight of them meet the minimum of 8.
size_t CharacterCount(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

// A fast unkeyed hash is enough here because tokens are long and random, unlike passwords. The
// result is 32 raw bytes, which may include zeros, so it must be handled by size and not as a C
// string.
std::string AccountStore::TokenHash(const std::string& token) {
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

// options_ has to be declared before hasher_ in the class: members are initialized in that order,
// and hasher_ reads its settings from options_.
AccountStore::AccountStore(Options options, std::unique_ptr<AccountEngine> engine)
    : options_(std::move(options)),
      engine_(std::move(engine)),
      hasher_(std::make_unique<PasswordHasher>(options_.hashThreads, options_.hashQueue)) {}

AccountStore::~AccountStore() = default;

Result<std::unique_ptr<AccountStore>> AccountStore::Open(std::unique_ptr<AccountEngine> engine,
                                                        Options options) {
  // libsodium must be started before its other functions are used. A repeated call returns 1, so
  // only a negative result is a failure.
  if (sodium_init() < 0) return Error{"The password library could not start."};
  return std::make_unique<AccountStore>(std::move(options), std::move(engine));
}

int64_t AccountStore::Now() const {
  if (options_.nowMs) return options_.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The returned text carries its own salt and cost settings, so verifying needs nothing else. Empty
// means failure and must not be stored: SignIn treats an account with an empty hash like an
// unknown address.
std::string AccountStore::HashPassword(const std::string& password) const {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), options_.hashPasses,
                        options_.hashMemoryBytes) != 0) {
    return {};  // out of memory
  }
  return hash;
}

// The caller holds mutex_. An empty family starts a new one, named by the hash of a random token
// that is then dropped. The plain tokens exist only in the returned Session.
Result<AccountStore::Session> AccountStore::StartSession(const BoardUser& user,
                                                        std::string family) {
  if (family.empty()) family = TokenHash(RandomToken());
  Session session;
  session.user = user;
  session.accessToken = RandomToken();
  session.refreshToken = RandomToken();
  int64_t now = Now();
  session.accessExpiresAtMs = now + options_.accessTokenLifetimeMs;
  Status stored = engine_->AddSession(
      TokenHash(session.accessToken), TokenHash(session.refreshToken), user.userId, family,
      session.accessExpiresAtMs, now + options_.refreshTokenLifetimeMs);
  if (!stored) return stored.error();
  return session;
}

Result<AccountStore::Session> AccountStore::CreateAccount(const std::string& email,
                                                          const std::string& password,
                                                          int64_t* retryAfterMs) {
  if (!IsValidEmail(email)) return Error{INVALID_EMAIL, ErrorCode::Invalid};
  size_t length = CharacterCount(password);
  if (length < 8) return Error{SHORT_PASSWORD, ErrorCode::Invalid};
  if (length > 1000) return Error{LONG_PASSWORD, ErrorCode::Invalid};
  const std::string key = EmailKey(email);
  {
    // An early look that spares the slow hash for a taken address. It settles nothing, since the
    // lock is released afterwards; AddAccount decides.
    MutexLock lock(mutex_);
    Result<std::optional<AccountEngine::Account>> taken = engine_->FindAccount(key);
    if (!taken) return taken.error();
    if (*taken) return Error{EMAIL_TAKEN, ErrorCode::Conflict};
  }
  // Written by the job and read right after Run, so Run may report success only once the job has
  // finished.
  std::string hash;
  // Slow by design: on the hashing threads, outside the lock.
  if (Status hashed = hasher_->Run([&] { hash = HashPassword(password); }, retryAfterMs); !hashed)
    return hashed.error();
  if (hash.empty()) return Error{"The account could not be made; the device is short of memory.",
                                 ErrorCode::Unavailable};
  BoardUser user{RandomUserId(), email, Now()};
  MutexLock lock(mutex_);
  Result<bool> added = engine_->AddAccount(user, key, hash);
  if (!added) return added.error();
  if (!*added) return Error{EMAIL_TAKEN, ErrorCode::Conflict};  // lost a race
  return StartSession(user);
}

Result<std::optional<BoardUser>> AccountStore::FindUser(const std::string& email) {
  MutexLock lock(mutex_);
  Result<std::optional<AccountEngine::Account>> found = engine_->FindAccount(EmailKey(email));
  if (!found) return found.error();
  if (!*found) return std::optional<BoardUser>();
  return std::optional<BoardUser>((*found)->user);
}

// The caller holds mutex_, which also guards lastForgetMs_. The keys come in the order pair,
// source, account, and the rows are handed back in that order.
Status AccountStore::TakeAttempt(const std::string (&keys)[3], int64_t now,
                                 int64_t* retryAfterMs) {
  int64_t forgetBefore = 0;
  if (now - lastForgetMs_ >= FORGET_EVERY_MS) {
    forgetBefore = now - FORGET_AFTER_MS;
    lastForgetMs_ = now;
  }
  int64_t wait = 0;
  // With 5 free failures, the 6th sets a wait of 1 s, the 7th 2 s, the 8th 4 s, doubling up to
  // longestWaitMs. The attempt that sets a wait still goes ahead itself; the next one is held
  // back. Capping the shift at 20 prevents overflow, and 1000 << 20 is already beyond both longest
  // waits.
  auto count = [now](AccountEngine::ThrottleRow& row, int freeFailures, int64_t longestWaitMs) {
    row.failures += 1;
    row.lastFailureMs = now;
    if (row.failures > freeFailures) {
      const int64_t over = std::min<int64_t>(row.failures - freeFailures - 1, 20);
      row.blockedUntilMs = now + std::min<int64_t>(1000LL << over, longestWaitMs);
    }
  };
  Status taken = engine_->ChangeThrottles(
      {keys[0], keys[1], keys[2]}, forgetBefore,
      [&](std::vector<AccountEngine::ThrottleRow>& rows) {
        // Stale rows are reset here as well, because the engine's own forgetting is asked for at
        // most once a minute.
        for (AccountEngine::ThrottleRow& row : rows)
          if (now - row.lastFailureMs >= FORGET_AFTER_MS) row = {};
        AccountEngine::ThrottleRow& pair = rows[0];
        AccountEngine::ThrottleRow& source = rows[1];
        AccountEngine::ThrottleRow& account = rows[2];
        wait = std::max(pair.blockedUntilMs, source.blockedUntilMs) - now;
        // The account's own slowing holds back only sources that have failed on it.
        if (pair.failures > 0) wait = std::max(wait, account.blockedUntilMs - now);
        // Returning false stores nothing, so an attempt made during a wait neither adds a failure
        // nor lengthens the wait.
        if (wait > 0) return false;
        count(pair, options_.freeFailuresPerAccountAndSource, LONGEST_WAIT_MS);
        count(source, options_.freeFailuresPerSource, LONGEST_WAIT_MS);
        count(account, options_.accountSlowAfterFailures, LONGEST_ACCOUNT_WAIT_MS);
        return true;
      });
  if (!taken) return taken.error();
  if (wait > 0) {
    if (retryAfterMs) *retryAfterMs = wait;
    return Error{TOO_MANY_ATTEMPTS, ErrorCode::Throttled};
  }
  return Ok();
}

// The pair and the account start afresh, but the source gets back only the attempt just booked.
// Its failures on other addresses stay counted, or one good sign-in would wipe them out.
void AccountStore::Succeeded(const std::string (&keys)[3]) {
  const int freeSource = options_.freeFailuresPerSource;
  (void)engine_->ChangeThrottles({keys[0], keys[1], keys[2]}, 0,
                                 [&](std::vector<AccountEngine::ThrottleRow>& rows) {
                                   rows[0] = {};
                                   rows[2] = {};
                                   AccountEngine::ThrottleRow& source = rows[1];
                                   source.failures = std::max<int64_t>(0, source.failures - 1);
                                   // Mirrors the test in TakeAttempt, which sets a wait only above
                                   // the free count. With 20 free, going from 21 back to 20 lifts
                                   // the wait.
                                   if (source.failures <= freeSource) source.blockedUntilMs = 0;
                                   return true;
                                 });
}

// Takes back what TakeAttempt booked on all three rows, for an attempt whose password was not
// checked. The order of frees must match the order of the keys.
void AccountStore::GiveBack(const std::string (&keys)[3]) {
  const int frees[3] = {options_.freeFailuresPerAccountAndSource, options_.freeFailuresPerSource,
                        options_.accountSlowAfterFailures};
  (void)engine_->ChangeThrottles({keys[0], keys[1], keys[2]}, 0,
                                 [&](std::vector<AccountEngine::ThrottleRow>& rows) {
                                   for (int i = 0; i < 3; ++i) {
                                     rows[i].failures = std::max<int64_t>(0, rows[i].failures - 1);
                                     if (rows[i].failures <= frees[i]) rows[i].blockedUntilMs = 0;
                                   }
                                   return true;
                                 });
}

Result<AccountStore::Session> AccountStore::SignIn(const std::string& email,
                                                   const std::string& password,
                                                   const std::string& source,
                                                   int64_t* retryAfterMs) {
  if (!IsValidEmail(email)) return Error{INVALID_EMAIL, ErrorCode::Invalid};
  // A password has at most 1000 characters and UTF-8 needs at most 4 bytes for each, so a longer
  // one cannot be right and is refused before it costs an attempt or a hash.
  if (password.size() > 4000) return Error{WRONG_CREDENTIALS, ErrorCode::Unauthenticated};
  const std::string emailKey = EmailKey(email);
  // The prefixes keep the three kinds of key apart in one table. A valid address holds no space,
  // so the pair splits in just one way.
  const std::string keys[3] = {"pair:" + emailKey + " " + source, "source:" + source,
                               "account:" + emailKey};
  BoardUser user;
  std::string storedHash;
  {
    MutexLock lock(mutex_);
    // Counted as a failure now, before the slow check, so that guesses sent together cannot
    // all be checked before the first of them is counted.
    if (Status open = TakeAttempt(keys, Now(), retryAfterMs); !open) return open.error();
    Result<std::optional<AccountEngine::Account>> found = engine_->FindAccount(emailKey);
    if (!found) return found.error();
    if (*found) {
      user = (*found)->user;
      storedHash = (*found)->passwordHash;
    }
  }
  // An empty storedHash means no account was found. The dummy is made once, with the same cost
  // settings as real hashes, and call_once covers sign-ins that arrive together.
  if (storedHash.empty()) {
    std::call_once(dummyOnce_, [&] { dummyHash_ = HashPassword("not a password of anyone"); });
  }
  const std::string& against = storedHash.empty() ? dummyHash_ : storedHash;
  bool matches = false;
  std::string newHash;
  Status checked = hasher_->Run(
      [&] {
        // Checked also for an unknown address (against the dummy), so timing tells nothing.
        const bool verified =
            crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
        // The second half matters when someone enters the dummy's own password: it verifies, yet
        // there is no account to sign in to.
        matches = verified && !storedHash.empty();
        // The plain password is at hand only now, so hashes made with other cost settings are
        // renewed at sign-in.
        if (matches && crypto_pwhash_str_needs_rehash(storedHash.c_str(), options_.hashPasses,
                                                      options_.hashMemoryBytes) != 0) {
          newHash = HashPassword(password);
        }
      },
      retryAfterMs);
  if (!checked) {
    // Not checked: the attempt does not count.
    MutexLock lock(mutex_);
    GiveBack(keys);
    return checked.error();
  }
  // The failure was booked by TakeAttempt, so nothing is left to count. An unknown address and a
  // wrong password give the same error.
  if (!matches) return Error{WRONG_CREDENTIALS, ErrorCode::Unauthenticated};

  MutexLock lock(mutex_);
  Succeeded(keys);
  // A failure here is ignored because the old hash still verifies; an empty newHash, from no need
  // or no memory, leaves it in place.
  if (!newHash.empty()) (void)engine_->SetPasswordHash(user.userId, newHash);
  return StartSession(user);
}

Result<BoardUser> AccountStore::Authenticate(const std::string& accessToken) {
  MutexLock lock(mutex_);
  Result<std::optional<AccountEngine::SessionRow>> found =
      engine_->FindSession(TokenHash(accessToken));
  if (!found) return found.error();
  // A token is already dead at the very millisecond of its expiry. The row is left alone, since
  // its refresh token may still be good.
  if (!*found || (*found)->expiresAtMs <= Now()) return Error{SESSION_ENDED, ErrorCode::Unauthenticated};
  return (*found)->user;
}

Result<AccountStore::Session> AccountStore::Refresh(const std::string& refreshToken) {
  Session session;
  // Made before the outcome is known, because the engine must store their hashes in the same
  // atomic step that retires the old token. On any other outcome they are simply dropped.
  session.accessToken = RandomToken();
  session.refreshToken = RandomToken();
  const int64_t now = Now();
  session.accessExpiresAtMs = now + options_.accessTokenLifetimeMs;
  const AccountEngine::NextSession next{TokenHash(session.accessToken),
                                        TokenHash(session.refreshToken),
                                        session.accessExpiresAtMs,
                                        now + options_.refreshTokenLifetimeMs};
  Result<AccountEngine::Rotation> rotation = [&] {
    MutexLock lock(mutex_);
    return engine_->RotateRefresh(TokenHash(refreshToken), next, now);
  }();
  if (!rotation) return rotation.error();
  // Comes before the outcome is looked at: a reused token ends sessions too, and the listener must
  // hear of them although the caller gets an error.
  SessionsEnded(rotation->endedAccessHashes);
  switch (rotation->outcome) {
    case AccountEngine::RefreshOutcome::Rotated:
      session.user = rotation->old.user;
      return session;
    case AccountEngine::RefreshOutcome::Reused:
      Log::Warning("A refresh token was presented again after it had been used; every session "
                   "of that sign-in was ended.");
      return Error{SESSION_ENDED, ErrorCode::Unauthenticated};
    case AccountEngine::RefreshOutcome::Expired:
    case AccountEngine::RefreshOutcome::Unknown:
      break;
  }
  return Error{SESSION_ENDED, ErrorCode::Unauthenticated};
}

// Takes an access or a refresh token. One that matches no session still gives Ok, so signing out
// twice is harmless.
Status AccountStore::SignOut(const std::string& token) {
  Result<std::optional<std::string>> ended = [&] {
    MutexLock lock(mutex_);
    return engine_->EndSession(TokenHash(token));
  }();
  if (!ended) return ended.error();
  if (*ended) SessionsEnded({**ended});
  return Ok();
}

// The limits match those in CreateAccount. Raising the upper one also means raising the 4000-byte
// limit in SignIn, or long passwords could be set but not used.
Status AccountStore::CheckNewPassword(const std::string& password) {
  const size_t length = CharacterCount(password);
  if (length < 8) return Error{AccountStore::SHORT_PASSWORD, ErrorCode::Invalid};
  if (length > 1000) return Error{AccountStore::LONG_PASSWORD, ErrorCode::Invalid};
  return Ok();
}

// The new password is checked first, so a bad one costs no attempt. A wrong old password counts
// towards the same waits as a failed sign-in. The session of accessToken survives; the user's
// others end.
Status AccountStore::ChangePassword(const std::string& accessToken, const std::string& oldPassword,
                                    const std::string& newPassword, const std::string& source) {
  Result<BoardUser> user = Authenticate(accessToken);
  if (!user) return user.error();
  if (Status valid = CheckNewPassword(newPassword); !valid) return valid;
  // The old password is proven as a sign-in is; the session that proof makes ends at once.
  Result<Session> proof = SignIn(user->email, oldPassword, source);
  if (!proof) return proof.error();
  (void)SignOut(proof->accessToken);
  return SetPassword(user->userId, newPassword, TokenHash(accessToken));
}

// Asks for no proof, so the caller must have established the right to reset. The empty hash
// matches no session, as real ones have 32 bytes, so every session ends.
Status AccountStore::ResetPassword(const std::string& userId, const std::string& newPassword) {
  if (Status valid = CheckNewPassword(newPassword); !valid) return valid;
  return SetPassword(userId, newPassword, "");
}

Status AccountStore::SetPassword(const std::string& userId, const std::string& newPassword,
                                 const std::string& keepAccessHash) {
  std::string hash;
  if (Status hashed = hasher_->Run([&] { hash = HashPassword(newPassword); }, nullptr); !hashed)
    return hashed.error();
  if (hash.empty())
    return Error{"The password could not be changed; the device is short of memory.",
                 ErrorCode::Unavailable};
  Result<std::vector<std::string>> ended = [&]() -> Result<std::vector<std::string>> {
    // One hold of the lock covers both calls, so no sign-in through this store can start a session
    // between them.
    MutexLock lock(mutex_);
    if (Status set = engine_->SetPasswordHash(userId, hash); !set) return set.error();
    return engine_->EndSessionsOf(userId, keepAccessHash);
  }();
  if (!ended) return ended.error();
  SessionsEnded(*ended);
  return Ok();
}

// The session made by the password proof needs no SignOut, as it goes with the account. The
// returned user was read before the removal, so the caller still has the id.
Result<BoardUser> AccountStore::DeleteAccount(const std::string& accessToken,
                                              const std::string& password,
                                              const std::string& source) {
  Result<BoardUser> user = Authenticate(accessToken);
  if (!user) return user.error();
  Result<Session> proof = SignIn(user->email, password, source);
  if (!proof) return proof.error();
  Result<std::vector<std::string>> ended = [&] {
    MutexLock lock(mutex_);
    return engine_->RemoveAccount(user->userId);
  }();
  if (!ended) return ended.error();
  SessionsEnded(*ended);
  return user;
}

Result<std::vector<bool>> AccountStore::SessionsLive(const std::vector<std::string>& accessHashes) {
  MutexLock lock(mutex_);
  return engine_->SessionsLive(accessHashes, Now());
}

// Replaces any earlier listener and takes no lock, so it has to be set before other threads use
// the store.
void AccountStore::OnSessionsEnded(std::function<void(const std::vector<std::string>&)> listener) {
  sessionsEnded_ = std::move(listener);
}

// Call it with mutex_ released, so that a listener may call back into the store.
void AccountStore::SessionsEnded(const std::vector<std::string>& accessHashes) {
  if (sessionsEnded_ && !accessHashes.empty()) sessionsEnded_(accessHashes);
}

}  // namespace gh
