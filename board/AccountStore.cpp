#include "board/AccountStore.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#if GHOSTHUNT_WITH_POSTGRES
#include "board/PostgresAccountEngine.h"
#endif
#include "board/SqliteAccountEngine.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

constexpr int64_t FORGET_AFTER_MS = 60 * 60 * 1000;
constexpr int64_t LONGEST_WAIT_MS = 15 * 60 * 1000;

std::string RandomToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

std::string TokenHash(const std::string& token) {
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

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

size_t CharacterCount(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

AccountStore::AccountStore(Options options, std::unique_ptr<AccountEngine> engine)
    : options_(std::move(options)), engine_(std::move(engine)) {}

AccountStore::~AccountStore() = default;

Result<std::unique_ptr<AccountStore>> AccountStore::Open(Options options) {
  if (sodium_init() < 0) return Error{"The password library could not start."};
  std::unique_ptr<AccountEngine> engine;
  if (!options.postgresUrl.empty()) {
#if GHOSTHUNT_WITH_POSTGRES
    Result<std::unique_ptr<PostgresAccountEngine>> opened =
        PostgresAccountEngine::Open(options.postgresUrl);
    if (!opened) return opened.error();
    engine = std::move(opened).value();
#else
    return Error{"Accounts cannot be kept in PostgreSQL by this build, which was made without "
                 "it; they are kept in SQLite when --postgres is left out.", ErrorCode::Invalid};
#endif
  } else {
    Result<std::unique_ptr<SqliteAccountEngine>> opened =
        SqliteAccountEngine::Open(options.filePath, options.busyTimeoutMs);
    if (!opened) return opened.error();
    engine = std::move(opened).value();
  }
  return std::make_unique<AccountStore>(std::move(options), std::move(engine));
}

int64_t AccountStore::Now() const {
  if (options_.nowMs) return options_.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string AccountStore::HashPassword(const std::string& password) const {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), options_.hashPasses,
                        options_.hashMemoryBytes) != 0) {
    return {};  // out of memory
  }
  return hash;
}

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
                                                          const std::string& password) {
  if (!IsValidEmail(email)) return Error{INVALID_EMAIL, ErrorCode::Invalid};
  size_t length = CharacterCount(password);
  if (length < 8) return Error{SHORT_PASSWORD, ErrorCode::Invalid};
  if (length > 1000) return Error{LONG_PASSWORD, ErrorCode::Invalid};
  const std::string key = EmailKey(email);
  {
    std::lock_guard lock(mutex_);
    Result<std::optional<AccountEngine::Account>> taken = engine_->FindAccount(key);
    if (!taken) return taken.error();
    if (*taken) return Error{EMAIL_TAKEN, ErrorCode::Conflict};
  }
  std::string hash = HashPassword(password);  // slow by design: outside the lock
  if (hash.empty()) return Error{"The account could not be made; the device is short of memory.",
                                 ErrorCode::Unavailable};
  BoardUser user{RandomUserId(), email, Now()};
  std::lock_guard lock(mutex_);
  Result<bool> added = engine_->AddAccount(user, key, hash);
  if (!added) return added.error();
  if (!*added) return Error{EMAIL_TAKEN, ErrorCode::Conflict};  // lost a race
  return StartSession(user);
}

Status AccountStore::CheckThrottle(const std::string& key, int64_t now) {
  Result<int64_t> blockedUntil = engine_->BlockedUntil(key);
  if (!blockedUntil) return blockedUntil.error();
  if (*blockedUntil > now) return Error{TOO_MANY_ATTEMPTS, ErrorCode::Throttled};
  return Ok();
}

void AccountStore::RecordFailure(const std::string& key, int freeFailures, int64_t now) {
  Result<int64_t> failures = engine_->CountFailure(key, now, FORGET_AFTER_MS);
  if (!failures || *failures <= freeFailures) return;
  int64_t over = std::min<int64_t>(*failures - freeFailures - 1, 20);
  (void)engine_->SetBlockedUntil(key, now + std::min<int64_t>(1000LL << over, LONGEST_WAIT_MS));
}

Result<AccountStore::Session> AccountStore::SignIn(const std::string& email,
                                                   const std::string& password,
                                                   const std::string& source) {
  if (!IsValidEmail(email)) return Error{INVALID_EMAIL, ErrorCode::Invalid};
  if (password.size() > 4000) return Error{WRONG_CREDENTIALS, ErrorCode::Unauthenticated};
  const std::string accountKey = "account:" + EmailKey(email);
  const std::string sourceKey = "source:" + source;
  BoardUser user;
  std::string storedHash;
  {
    std::lock_guard lock(mutex_);
    int64_t now = Now();
    if (Status open = CheckThrottle(accountKey, now); !open) return open.error();
    if (Status open = CheckThrottle(sourceKey, now); !open) return open.error();
    Result<std::optional<AccountEngine::Account>> found = engine_->FindAccount(EmailKey(email));
    if (!found) return found.error();
    if (*found) {
      user = (*found)->user;
      storedHash = (*found)->passwordHash;
    }
  }
  if (storedHash.empty()) {
    std::call_once(dummyOnce_, [&] { dummyHash_ = HashPassword("not a password of anyone"); });
  }
  const std::string& against = storedHash.empty() ? dummyHash_ : storedHash;
  bool matches = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0 &&
                 !storedHash.empty();
  std::string newHash;
  if (matches && crypto_pwhash_str_needs_rehash(storedHash.c_str(), options_.hashPasses,
                                                options_.hashMemoryBytes) != 0) {
    newHash = HashPassword(password);
  }

  std::lock_guard lock(mutex_);
  int64_t now = Now();
  if (!matches) {
    RecordFailure(accountKey, options_.freeFailuresPerAccount, now);
    RecordFailure(sourceKey, options_.freeFailuresPerSource, now);
    return Error{WRONG_CREDENTIALS, ErrorCode::Unauthenticated};
  }
  (void)engine_->ClearFailures(accountKey);
  if (!newHash.empty()) (void)engine_->SetPasswordHash(user.userId, newHash);
  return StartSession(user);
}

Result<BoardUser> AccountStore::Authenticate(const std::string& accessToken) {
  std::lock_guard lock(mutex_);
  Result<std::optional<AccountEngine::SessionRow>> found =
      engine_->FindSession(TokenHash(accessToken));
  if (!found) return found.error();
  if (!*found || (*found)->expiresAtMs <= Now()) return Error{SESSION_ENDED, ErrorCode::Unauthenticated};
  return (*found)->user;
}

Result<AccountStore::Session> AccountStore::Refresh(const std::string& refreshToken) {
  std::lock_guard lock(mutex_);
  Result<std::optional<AccountEngine::SessionRow>> taken =
      engine_->TakeRefresh(TokenHash(refreshToken));
  if (!taken) return taken.error();
  if (!*taken) {
    Result<bool> reused = engine_->EndFamilyOfUsed(TokenHash(refreshToken), Now());
    if (reused && *reused) {
      Log::Warning("A refresh token was presented again after it had been used; every session "
                   "of that sign-in was ended.");
    }
    return Error{SESSION_ENDED, ErrorCode::Unauthenticated};
  }
  if ((*taken)->expiresAtMs <= Now()) return Error{SESSION_ENDED, ErrorCode::Unauthenticated};
  return StartSession((*taken)->user, (*taken)->family);
}

Status AccountStore::SignOut(const std::string& token) {
  std::lock_guard lock(mutex_);
  return engine_->EndSession(TokenHash(token));
}

}  // namespace gh
