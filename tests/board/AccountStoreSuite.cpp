// Accounts on each engine: hashes and opaque ids, refusals, throttling, token life.
#include "tests/board/AccountStoreSuite.h"
#include "platform/board/BoardPath.h"

#include <atomic>
#include <thread>

namespace gh::test {
namespace {

TEST_P(AccountStoreTest, CreatedAccountsAreHashedAndOpaque) {
  auto session = accounts_->CreateAccount("Ann@Example.com", "correct horse");
  ASSERT_TRUE(session.ok()) << session.message();
  EXPECT_EQ(session->user.email, "Ann@Example.com");
  EXPECT_EQ(session->user.createdAtMs, now_);
  EXPECT_EQ(session->user.userId.size(), 28u);
  EXPECT_TRUE(BoardPath::CheckKey(session->user.userId).ok());
  // Nothing of the address in it (a part long enough that a random id does not hold it by
  // chance: three letters did, once in a few thousand runs).
  EXPECT_EQ(session->user.userId.find("Example"), std::string::npos);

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

TEST_P(AccountStoreTest, FailedSignInsWaitPerAccountAndSourceAndNeverLockTheOwnerOut) {
  ASSERT_TRUE(accounts_->CreateAccount("ann@example.com", "password1").ok());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "stranger").message(),
              AccountStore::WRONG_CREDENTIALS);
  }
  // The stranger now waits, with the real time to wait; the owner elsewhere does not.
  int64_t wait = 0;
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "stranger", &wait).message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  EXPECT_EQ(wait, 1000);
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "laptop").ok());
  now_ += 1000;
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "stranger").message(),
            AccountStore::WRONG_CREDENTIALS);
  now_ += 1500;  // the wait has doubled to 2 s
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "stranger", &wait).message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  EXPECT_EQ(wait, 500);
  now_ += 500;
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "stranger").ok());
  // Success cleared that pair's count.
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "stranger").message(),
            AccountStore::WRONG_CREDENTIALS);
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "stranger").ok());

  // One source trying many accounts is held back on all of them.
  for (int i = 0; i < 21; ++i) {
    (void)accounts_->SignIn("guess" + std::to_string(i) + "@example.com", "password1", "bot");
  }
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "bot").message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  now_ += 60LL * 60 * 1000;  // no permanent lockout
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "bot").ok());
}

TEST_P(AccountStoreTest, AnAccountIsSlowedOnlyFarPastTypingAndOnlyForSourcesThatFailed) {
  ASSERT_TRUE(accounts_->CreateAccount("ann@example.com", "password1").ok());
  // 100 failures from 25 sources, 4 each: no pair and no source waits yet.
  for (int source = 0; source < 25; ++source) {
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "s" + std::to_string(source))
                    .message(),
                AccountStore::WRONG_CREDENTIALS)
          << source << " " << i;
    }
  }
  // The 101st starts slowing the account down for the sources that failed on it, by at most a
  // minute.
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "wrong-pass", "s0").message(),
            AccountStore::WRONG_CREDENTIALS);
  int64_t wait = 0;
  EXPECT_EQ(accounts_->SignIn("ann@example.com", "password1", "s0", &wait).message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 60 * 1000);
  // A source that has not failed is never refused the right password.
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "owner").ok());
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "s0").ok());  // cleared
}

TEST_P(AccountStoreTest, GuessesSentTogetherAreCountedBeforeTheyAreChecked) {
  ASSERT_TRUE(accounts_->CreateAccount("ann@example.com", "password1").ok());
  constexpr int GUESSES = 27;
  std::atomic<int> checked{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < GUESSES; ++i) {
    threads.emplace_back([&] {
      auto answer = accounts_->SignIn("ann@example.com", "wrong-pass", "bot");
      if (answer.message() == AccountStore::WRONG_CREDENTIALS) ++checked;
      if (answer.message() == AccountStore::TOO_MANY_ATTEMPTS) ++refused;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The five free failures and the one that starts the wait are checked, no more.
  EXPECT_EQ(checked.load(), 6);
  EXPECT_EQ(refused.load(), GUESSES - 6);
  EXPECT_TRUE(accounts_->SignIn("ann@example.com", "password1", "owner").ok());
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

// Two stores on one database, as two server processes have, get the same refresh token at
// once: one wins, and the other's revocation ends the winner's new session too.
TEST_P(AccountStoreTest, ARefreshTokenRacedThroughTwoProcessesEndsTheWholeSignIn) {
  auto opened = StorageEngines::OpenAccountStore(where_, options_);
  ASSERT_TRUE(opened.ok()) << opened.message();
  std::unique_ptr<AccountStore> other = std::move(opened).value();
  ASSERT_TRUE(accounts_->CreateAccount("ann@example.com", "password1").ok());
  for (int round = 0; round < 10; ++round) {
    auto session = accounts_->SignIn("ann@example.com", "password1", "phone");
    ASSERT_TRUE(session.ok()) << session.message();
    Result<AccountStore::Session> answers[2] = {Error{""}, Error{""}};
    std::thread first([&] { answers[0] = accounts_->Refresh(session->refreshToken); });
    std::thread second([&] { answers[1] = other->Refresh(session->refreshToken); });
    first.join();
    second.join();
    ASSERT_EQ(answers[0].ok() + answers[1].ok(), 1) << "round " << round;
    const AccountStore::Session& winner = answers[0].ok() ? *answers[0] : *answers[1];
    const Result<AccountStore::Session>& loser = answers[0].ok() ? answers[1] : answers[0];
    EXPECT_EQ(loser.message(), AccountStore::SESSION_ENDED);
    EXPECT_FALSE(accounts_->Authenticate(winner.accessToken).ok()) << "round " << round;
    EXPECT_FALSE(other->Refresh(winner.refreshToken).ok()) << "round " << round;
  }
}

TEST_P(AccountStoreTest, EndedSessionsAreReportedByTheirAccessHash) {
  std::vector<std::string> ended;
  accounts_->OnSessionsEnded([&](const std::vector<std::string>& hashes) {
    ended.insert(ended.end(), hashes.begin(), hashes.end());
  });
  auto first = accounts_->CreateAccount("ann@example.com", "password1");
  ASSERT_TRUE(first.ok());
  auto second = accounts_->Refresh(first->refreshToken);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(ended, std::vector<std::string>{AccountStore::TokenHash(first->accessToken)});
  // Signing out with the refresh token names the access token it ends.
  ended.clear();
  ASSERT_TRUE(accounts_->SignOut(second->refreshToken).ok());
  EXPECT_EQ(ended, std::vector<std::string>{AccountStore::TokenHash(second->accessToken)});

  auto live = accounts_->SignIn("ann@example.com", "password1", "here");
  ASSERT_TRUE(live.ok());
  auto answer = accounts_->SessionsLive({AccountStore::TokenHash(second->accessToken),
                                         AccountStore::TokenHash(live->accessToken)});
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, (std::vector<bool>{false, true}));
}

// The engine's part of account control: the other sessions end with a new password, every
// session and the account itself with a deletion.
TEST_P(AccountStoreTest, ANewPasswordEndsTheOtherSessionsAndADeletionAll) {
  std::vector<std::string> ended;
  accounts_->OnSessionsEnded([&](const std::vector<std::string>& hashes) {
    ended.insert(ended.end(), hashes.begin(), hashes.end());
  });
  auto here = accounts_->CreateAccount("ann@example.com", "password1");
  auto there = accounts_->SignIn("ann@example.com", "password1", "there");
  ASSERT_TRUE(here.ok() && there.ok());
  ended.clear();
  ASSERT_TRUE(accounts_->ChangePassword(here->accessToken, "password1", "password2", "here").ok());
  auto endedOne = [&](const AccountStore::Session& session) {
    return std::count(ended.begin(), ended.end(), AccountStore::TokenHash(session.accessToken));
  };
  EXPECT_EQ(endedOne(*there), 1);
  EXPECT_EQ(endedOne(*here), 0);
  EXPECT_FALSE(accounts_->Authenticate(there->accessToken).ok());
  EXPECT_TRUE(accounts_->Authenticate(here->accessToken).ok());
  EXPECT_FALSE(accounts_->SignIn("ann@example.com", "password1", "here").ok());

  Result<BoardUser> deleted = accounts_->DeleteAccount(here->accessToken, "password2", "here");
  ASSERT_TRUE(deleted.ok()) << deleted.message();
  EXPECT_EQ(deleted->userId, here->user.userId);
  EXPECT_FALSE(accounts_->Authenticate(here->accessToken).ok());
  Result<std::optional<BoardUser>> found = accounts_->FindUser("ann@example.com");
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
  EXPECT_TRUE(accounts_->CreateAccount("ann@example.com", "password3").ok())
      << "the address is free again";
}

}  // namespace
}  // namespace gh::test
