// Accounts on each engine: hashes and opaque ids, refusals, throttling, token life.
#include "tests/board/AccountStoreSuite.h"
#include "platform/board/BoardPath.h"

namespace gh::test {
namespace {

TEST_P(AccountStoreTest, CreatedAccountsAreHashedAndOpaque) {
  auto session = accounts_->CreateAccount("Ann@Example.com", "correct horse");
  ASSERT_TRUE(session.ok()) << session.message();
  EXPECT_EQ(session->user.email, "Ann@Example.com");
  EXPECT_EQ(session->user.createdAtMs, now_);
  EXPECT_EQ(session->user.userId.size(), 28u);
  EXPECT_TRUE(BoardPath::CheckKey(session->user.userId).ok());
  EXPECT_EQ(session->user.userId.find("Ann"), std::string::npos);

  std::string stored = StoredText();
  EXPECT_NE(stored.find("$argon2id$"), std::string::npos);
  EXPECT_EQ(stored.find("correct horse"), std::string::npos);
  EXPECT_EQ(stored.find(session->accessToken), std::string::npos);
  EXPECT_EQ(stored.find(session->refreshToken), std::string::npos);

  auto other = accounts_->CreateAccount("bob@example.com", "correct horse");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->user.userId, session->user.userId);

  // The default cost is at least the OWASP minimum for Argon2id (19 MiB, 2 passes).
  AccountStore::Options defaults;
  EXPECT_GE(defaults.hashMemoryBytes, 19u << 20);
  EXPECT_GE(defaults.hashPasses, 2u);
}

TEST_P(AccountStoreTest, RefusalsCarryTheirOwnMessages) {
  ASSERT_TRUE(accounts_->CreateAccount("ann@example.com", "password1").ok());
  struct Case {
    std::string email, password, message;
  };
  const Case creations[] = {
      {"not-an-address", "password1", AccountStore::INVALID_EMAIL},
      {"ann@nodot", "password1", AccountStore::INVALID_EMAIL},
      {" ann@example.com", "password1", AccountStore::INVALID_EMAIL},
      {"new@example.com", "short", AccountStore::SHORT_PASSWORD},
      {"new@example.com", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       AccountStore::SHORT_PASSWORD},
      {"ANN@example.com", "password1", AccountStore::EMAIL_TAKEN},
  };
  for (const Case& c : creations) {
    auto created = accounts_->CreateAccount(c.email, c.password);
    ASSERT_FALSE(created.ok()) << c.email;
    EXPECT_EQ(created.message(), c.message) << c.email;
  }
  EXPECT_TRUE(accounts_->CreateAccount("new@example.com", "        ").ok());  // blanks count

  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password2", "here").message(),
            AccountStore::WRONG_CREDENTIALS);
  EXPECT_EQ(accounts_->SignIn("nobody@example.com", "password1", "here").message(),
            AccountStore::WRONG_CREDENTIALS);
  auto signedIn = accounts_->SignIn("Ann@Example.COM", "password1", "here");
  ASSERT_TRUE(signedIn.ok()) << signedIn.message();
  EXPECT_EQ(signedIn->user.email, "ann@example.com");
}

TEST_P(AccountStoreTest, FailedSignInsAreThrottledPerAccountAndPerSourceWithoutLockout) {
  ASSERT_TRUE(accounts_->CreateAccount("ann@example.com", "password1").ok());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "phone").message(),
              AccountStore::WRONG_CREDENTIALS);
  }
  // The sixth failure starts the waits; even the right password has to wait.
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "phone").message(),
            AccountStore::WRONG_CREDENTIALS);
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "laptop").message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  now_ += 1001;
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "phone").message(),
            AccountStore::WRONG_CREDENTIALS);
  now_ += 1001;  // the wait has doubled to 2 s
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "laptop").message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  now_ += 1000;
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "laptop").ok());
  // Success cleared the account's count.
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "laptop").message(),
            AccountStore::WRONG_CREDENTIALS);
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "laptop").ok());

  // One source trying many accounts is held back too.
  for (int i = 0; i < 21; ++i) {
    (void)accounts_->SignIn("guess" + std::to_string(i) + "@example.com", "password1", "bot");
  }
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "bot").message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  now_ += 60LL * 60 * 1000;  // no permanent lockout
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "bot").ok());
}

TEST_P(AccountStoreTest, TokensExpireRefreshAndEndAtSignOut) {
  auto session = accounts_->CreateAccount("ann@example.com", "password1");
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(accounts_->Authenticate(session->accessToken)->userId, session->user.userId);
  EXPECT_FALSE(accounts_->Authenticate("made-up-token").ok());

  now_ += 60 * 60 * 1000;  // the access token has run out
  EXPECT_EQ(accounts_->Authenticate(session->accessToken).message(), AccountStore::SESSION_ENDED);
  auto refreshed = accounts_->Refresh(session->refreshToken);
  ASSERT_TRUE(refreshed.ok()) << refreshed.message();
  EXPECT_EQ(accounts_->Authenticate(refreshed->accessToken)->userId, session->user.userId);
  EXPECT_FALSE(accounts_->Refresh(session->refreshToken).ok());  // used once only

  ASSERT_TRUE(accounts_->SignOut(refreshed->accessToken).ok());
  EXPECT_FALSE(accounts_->Authenticate(refreshed->accessToken).ok());
  EXPECT_FALSE(accounts_->Refresh(refreshed->refreshToken).ok());

  auto later = accounts_->SignIn("ann@example.com", "password1", "here");
  ASSERT_TRUE(later.ok());
  now_ += 31LL * 24 * 60 * 60 * 1000;  // past the refresh token's life
  EXPECT_EQ(accounts_->Refresh(later->refreshToken).message(), AccountStore::SESSION_ENDED);
}

TEST_P(AccountStoreTest, AReusedRefreshTokenEndsEverySessionOfItsSignIn) {
  auto first = accounts_->CreateAccount("ann@example.com", "password1");
  ASSERT_TRUE(first.ok());
  auto elsewhere = accounts_->SignIn("ann@example.com", "password1", "here");
  ASSERT_TRUE(elsewhere.ok());
  auto second = accounts_->Refresh(first->refreshToken);
  ASSERT_TRUE(second.ok());
  auto third = accounts_->Refresh(second->refreshToken);
  ASSERT_TRUE(third.ok());

  // The first token again: someone holds a copy, so the whole line of sessions ends.
  EXPECT_EQ(accounts_->Refresh(first->refreshToken).message(), AccountStore::SESSION_ENDED);
  EXPECT_FALSE(accounts_->Authenticate(third->accessToken).ok());
  EXPECT_FALSE(accounts_->Refresh(third->refreshToken).ok());
  // Another sign-in of the same account goes on.
  EXPECT_TRUE(accounts_->Authenticate(elsewhere->accessToken).ok());
  EXPECT_TRUE(accounts_->Refresh(elsewhere->refreshToken).ok());
}

}  // namespace
}  // namespace gh::test
