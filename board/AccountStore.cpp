#include "board/AccountStore.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace gh {
namespace {

constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions(
  access_hash BLOB PRIMARY KEY,
  refresh_hash BLOB NOT NULL UNIQUE,
  user_id TEXT NOT NULL,
  access_expires_ms INTEGER NOT NULL,
  refresh_expires_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS throttle(
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last_failure_ms INTEGER NOT NULL,
  blocked_until_ms INTEGER NOT NULL
);
)sql";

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

AccountStore::AccountStore(Options options, std::unique_ptr<SqliteConnection> db)
    : options_(std::move(options)), db_(std::move(db)) {}

AccountStore::~AccountStore() = default;

Result<std::unique_ptr<AccountStore>> AccountStore::Open(Options options) {
  if (sodium_init() < 0) return Error{"The password library could not start."};
  const std::string path = options.filePath;
  Result<std::unique_ptr<SqliteConnection>> db = SqliteConnection::Open(path, true);
  if (!db) return db.error();
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", SCHEMA}) {
    if (Status done = (*db)->Execute(sql); !done) {
      return Error{"The accounts file " + path + " is damaged or is not an accounts database (" +
                   done.message() + "). It was left as it is."};
    }
  }
  return std::make_unique<AccountStore>(std::move(options), std::move(db).value());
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

Result<AccountStore::Session> AccountStore::StartSession(const BoardUser& user) {
  Session session;
  session.user = user;
  session.accessToken = RandomToken();
  session.refreshToken = RandomToken();
  int64_t now = Now();
  session.accessExpiresAtMs = now + options_.accessTokenLifetimeMs;
  Result<SqliteStatement> insert = db_->Prepare(
      "INSERT INTO sessions(access_hash, refresh_hash, user_id, access_expires_ms, "
      "refresh_expires_ms) VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!insert) return insert.error();
  Status stored = insert->BindBlob(1, TokenHash(session.accessToken))
                      .BindBlob(2, TokenHash(session.refreshToken))
                      .BindText(3, user.userId)
                      .Bind(4, session.accessExpiresAtMs)
                      .Bind(5, now + options_.refreshTokenLifetimeMs)
                      .Run();
  if (!stored) return stored.error();
  return session;
}

Result<AccountStore::Session> AccountStore::CreateAccount(const std::string& email,
                                                          const std::string& password) {
  if (!IsValidEmail(email)) return Error{INVALID_EMAIL};
  size_t length = CharacterCount(password);
  if (length < 8) return Error{SHORT_PASSWORD};
  if (length > 1000) return Error{LONG_PASSWORD};
  const std::string key = EmailKey(email);
  {
    std::lock_guard lock(mutex_);
    Result<SqliteStatement> find = db_->Prepare("SELECT 1 FROM users WHERE email_key = ?1");
    if (!find) return find.error();
    find->BindText(1, key);
    Result<bool> taken = find->Step();
    if (!taken) return taken.error();
    if (*taken) return Error{EMAIL_TAKEN};
  }
  std::string hash = HashPassword(password);  // slow by design: outside the lock
  if (hash.empty()) return Error{"The account could not be made; the device is short of memory."};
  BoardUser user{RandomUserId(), email, Now()};
  std::lock_guard lock(mutex_);
  Result<SqliteStatement> insert = db_->Prepare(
      "INSERT INTO users(id, email, email_key, password_hash, created_ms) "
      "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(email_key) DO NOTHING");
  if (!insert) return insert.error();
  Status inserted = insert->BindText(1, user.userId)
                        .BindText(2, email)
                        .BindText(3, key)
                        .BindText(4, hash)
                        .Bind(5, user.createdAtMs)
                        .Run();
  if (!inserted) return inserted.error();
  Result<SqliteStatement> check = db_->Prepare("SELECT id FROM users WHERE email_key = ?1");
  if (!check) return check.error();
  check->BindText(1, key);
  Result<bool> row = check->Step();
  if (!row) return row.error();
  if (!*row || check->ColumnBytes(0) != user.userId) return Error{EMAIL_TAKEN};  // lost a race
  return StartSession(user);
}

Status AccountStore::CheckThrottle(const std::string& key, int64_t now) {
  Result<SqliteStatement> find =
      db_->Prepare("SELECT blocked_until_ms FROM throttle WHERE key = ?1");
  if (!find) return find.error();
  find->BindText(1, key);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (*row && find->ColumnInt(0) > now) return Error{TOO_MANY_ATTEMPTS};
  return Ok();
}

void AccountStore::RecordFailure(const std::string& key, int freeFailures, int64_t now) {
  int64_t failures = 0;
  if (Result<SqliteStatement> find =
          db_->Prepare("SELECT failures, last_failure_ms FROM throttle WHERE key = ?1")) {
    find->BindText(1, key);
    if (Result<bool> row = find->Step();
        row && *row && now - find->ColumnInt(1) < FORGET_AFTER_MS) {
      failures = find->ColumnInt(0);
    }
  }
  ++failures;
  int64_t blockedUntil = 0;
  if (failures > freeFailures) {
    int64_t over = std::min<int64_t>(failures - freeFailures - 1, 20);
    blockedUntil = now + std::min<int64_t>(1000LL << over, LONGEST_WAIT_MS);
  }
  if (Result<SqliteStatement> put = db_->Prepare(
          "INSERT OR REPLACE INTO throttle(key, failures, last_failure_ms, blocked_until_ms) "
          "VALUES(?1, ?2, ?3, ?4)")) {
    (void)put->BindText(1, key).Bind(2, failures).Bind(3, now).Bind(4, blockedUntil).Run();
  }
}

Result<AccountStore::Session> AccountStore::SignIn(const std::string& email,
                                                   const std::string& password,
                                                   const std::string& source) {
  if (!IsValidEmail(email)) return Error{INVALID_EMAIL};
  if (password.size() > 4000) return Error{WRONG_CREDENTIALS};
  const std::string accountKey = "account:" + EmailKey(email);
  const std::string sourceKey = "source:" + source;
  BoardUser user;
  std::string storedHash;
  {
    std::lock_guard lock(mutex_);
    int64_t now = Now();
    if (Status open = CheckThrottle(accountKey, now); !open) return open.error();
    if (Status open = CheckThrottle(sourceKey, now); !open) return open.error();
    Result<SqliteStatement> find =
        db_->Prepare("SELECT id, email, password_hash, created_ms FROM users WHERE email_key = ?1");
    if (!find) return find.error();
    find->BindText(1, EmailKey(email));
    Result<bool> row = find->Step();
    if (!row) return row.error();
    if (*row) {
      user = BoardUser{std::string(find->ColumnBytes(0)), std::string(find->ColumnBytes(1)),
                       find->ColumnInt(3)};
      storedHash = find->ColumnBytes(2);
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
    return Error{WRONG_CREDENTIALS};
  }
  if (Result<SqliteStatement> clear = db_->Prepare("DELETE FROM throttle WHERE key = ?1")) {
    (void)clear->BindText(1, accountKey).Run();
  }
  if (!newHash.empty()) {
    if (Result<SqliteStatement> update =
            db_->Prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2")) {
      (void)update->BindText(1, newHash).BindText(2, user.userId).Run();
    }
  }
  return StartSession(user);
}

Result<BoardUser> AccountStore::Authenticate(const std::string& accessToken) {
  std::lock_guard lock(mutex_);
  Result<SqliteStatement> find = db_->Prepare(
      "SELECT u.id, u.email, u.created_ms, s.access_expires_ms FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.access_hash = ?1");
  if (!find) return find.error();
  find->BindBlob(1, TokenHash(accessToken));
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (!*row || find->ColumnInt(3) <= Now()) return Error{SESSION_ENDED};
  return BoardUser{std::string(find->ColumnBytes(0)), std::string(find->ColumnBytes(1)),
                   find->ColumnInt(2)};
}

Result<AccountStore::Session> AccountStore::Refresh(const std::string& refreshToken) {
  std::lock_guard lock(mutex_);
  const std::string hash = TokenHash(refreshToken);
  Result<SqliteStatement> find = db_->Prepare(
      "SELECT u.id, u.email, u.created_ms, s.refresh_expires_ms FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.refresh_hash = ?1");
  if (!find) return find.error();
  find->BindBlob(1, hash);
  Result<bool> row = find->Step();
  if (!row) return row.error();
  if (!*row) return Error{SESSION_ENDED};
  BoardUser user{std::string(find->ColumnBytes(0)), std::string(find->ColumnBytes(1)),
                 find->ColumnInt(2)};
  bool expired = find->ColumnInt(3) <= Now();
  find->Reset();
  Result<SqliteStatement> retire = db_->Prepare("DELETE FROM sessions WHERE refresh_hash = ?1");
  if (!retire) return retire.error();
  if (Status retired = retire->BindBlob(1, hash).Run(); !retired) return retired.error();
  if (expired) return Error{SESSION_ENDED};
  return StartSession(user);
}

Status AccountStore::SignOut(const std::string& token) {
  std::lock_guard lock(mutex_);
  const std::string hash = TokenHash(token);
  Result<SqliteStatement> remove =
      db_->Prepare("DELETE FROM sessions WHERE access_hash = ?1 OR refresh_hash = ?1");
  if (!remove) return remove.error();
  return remove->BindBlob(1, hash).Run();
}

}  // namespace gh
