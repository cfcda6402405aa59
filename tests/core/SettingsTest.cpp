/*
 * Tests the settings store on a real folder under the system's temporary directory. A restart is
 * played by opening a second store on the same folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/core/SettingsStore.h"

namespace gh {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("gh-settings-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so leftovers of an earlier run are removed first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Log::SetEcho(false);
    Log::TakeLines();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SettingsTest, ValuesSurviveARestart) {
  {
    SettingsStore store(dir_);
    // A key that was not set reads as 0.
    EXPECT_EQ(store.GetInt("DontShowDescriptionSpiritBoxScene"), 0);
    store.SetInt("DontShowDescriptionSpiritBoxScene", 1);
    store.SetString("name", "Ada \"the\" hunter");
    ASSERT_TRUE(store.Save().ok());
  }
  SettingsStore again(dir_);
  EXPECT_EQ(again.GetInt("DontShowDescriptionSpiritBoxScene"), 1);
  EXPECT_EQ(again.GetString("name"), "Ada \"the\" hunter");
  EXPECT_EQ(again.GetInt("missing"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsTest, ADamagedFileIsKeptAsideAndReported) {
  {
    // The inner block closes the stream, so the text is on disk before the store opens it.
    std::ofstream out(dir_ / "settings.json");
    out << "{\"DontShow\": 1, trunc";
  }
  SettingsStore store(dir_);
  EXPECT_EQ(store.GetInt("DontShow"), 0);
  auto lines = Log::TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::Error);
  EXPECT_NE(lines[0].text.find("damaged"), std::string::npos);

  int kept = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir_)) {
    // The kept copy carries a further suffix after this prefix, so it is searched for, and its
    // text must match the damaged file exactly.
    if (entry.path().filename().string().starts_with("settings.json.damaged-")) {
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(text, "{\"DontShow\": 1, trunc");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
  // After the damage the store must still work: a value saved now is read back by a fresh store.
  store.SetInt("DontShow", 1);
  ASSERT_TRUE(store.Save().ok());
  EXPECT_EQ(SettingsStore(dir_).GetInt("DontShow"), 1);
}

}  // namespace
}  // namespace gh
