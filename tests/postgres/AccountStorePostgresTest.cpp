// The accounts suite on PostgreSQL, and two account stores on one database (as two server
// processes have): a session made by one is good on the other, a refresh token is used once,
// and failures count on both, per source.
#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include "tests/board/AccountStoreSuite.h"
#include "tests/postgres/TestPostgres.h"

namespace gh::test {
namespace {

std::string StoredInDatabase(const StoreLocation& where) {
  pqxx::connection connection(where.postgresUrl);
  pqxx::nontransaction read(connection);
  std::string all;
  for (const char* sql : {"SELECT id || email || password_hash FROM users",
                          "SELECT encode(access_hash, 'hex') || encode(refresh_hash, 'hex') "
                          "FROM sessions"}) {
    for (const pqxx::row& row : read.exec(sql)) all += row[0].as<std::string>() + "\n";
  }
  return all;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, AccountStoreTest,
                         ::testing::Values(AccountEngineCase{
                             "PostgreSQL", [] { return TestPostgres::Get().FreshDatabase(); },
                             StoredInDatabase}),
                         [](const auto& info) { return info.param.name; });

namespace {

class SharedAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreLocation where;
    where.postgresUrl = TestPostgres::Get().FreshDatabase();
    AccountStore::Options options;
    UseTestPasswordCost(options);
    options.nowMs = [this] { return now_; };
    for (auto* store : {&first_, &second_}) {
      auto opened = StorageEngines::OpenAccountStore(where, options);
      ASSERT_TRUE(opened.ok()) << opened.message();
      *store = std::move(opened).value();
    }
  }

  int64_t now_ = 1700000000000;
  std::unique_ptr<AccountStore> first_, second_;
};

TEST_F(SharedAccountsTest, SessionsAndThrottlingHoldAcrossProcesses) {
  auto created = first_->CreateAccount("ann@example.com", "password1");
  ASSERT_TRUE(created.ok()) << created.message();
  EXPECT_EQ(second_->CreateAccount("ANN@example.com", "password2").message(),
            AccountStore::EMAIL_TAKEN);
  EXPECT_EQ(second_->Authenticate(created->accessToken)->userId, created->user.userId);

  auto refreshed = second_->Refresh(created->refreshToken);
  ASSERT_TRUE(refreshed.ok()) << refreshed.message();
  EXPECT_EQ(first_->Refresh(created->refreshToken).message(), AccountStore::SESSION_ENDED);
  ASSERT_TRUE(first_->SignOut(refreshed->accessToken).ok());
  EXPECT_FALSE(second_->Authenticate(refreshed->accessToken).ok());

  // Failures made through either process count together: the sixth one starts the wait, for
  // that source only.
  for (int i = 0; i < 6; ++i) {
    AccountStore& through = i % 2 ? *first_ : *second_;
    EXPECT_EQ(through.SignIn("ann@example.com", "wrong-pass", "phone").message(),
              AccountStore::WRONG_CREDENTIALS);
  }
  EXPECT_EQ(first_->SignIn("ann@example.com", "password1", "phone").message(),
            AccountStore::TOO_MANY_ATTEMPTS);
  EXPECT_TRUE(first_->SignIn("ann@example.com", "password1", "laptop").ok());
  now_ += 1001;
  EXPECT_TRUE(second_->SignIn("ann@example.com", "password1", "phone").ok());
}

}  // namespace
}  // namespace gh::test
