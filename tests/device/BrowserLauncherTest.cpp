// Opening addresses: which are refused, and that the opener gets the address as one argument,
// untouched by any shell. The opener here is a small script that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/device/BrowserLauncher.h"

namespace gh {
namespace {

class BrowserLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    // A random folder name keeps test processes that run at the same time apart.
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("ghosthunt-browser-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    opener_ = folder_ / "opener";
    // The script writes the argument count and then the arguments, one to a line, into args.tmp
    // and renames it to args. A rename within a folder shows the file complete or not at all, so
    // the test cannot read half of it. The unnamed stream closes at the end of this statement,
    // before the script can be run.
    std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                  (folder_ / "args.tmp").string() + "\"\nmv \"" +
                                  (folder_ / "args.tmp").string() + "\" \"" +
                                  (folder_ / "args").string() + "\"\n";
    // The launcher starts the file as a program, so it must be executable.
    chmod(opener_.c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The opener's recorded arguments (count first), once it has run.
  std::string Recorded() {
    // The opener runs as a process of its own and may finish after Open returns, so its file is
    // polled for. If none appears within 10 s, the text returned is empty.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(folder_ / "args") && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(folder_ / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  std::filesystem::path opener_;
};

TEST_F(BrowserLauncherTest, GivesTheAddressAsOneArgumentWithNoShell) {
  BrowserLauncher launcher(opener_.string());
  // Full of characters a shell would act on: a substitution, backquotes, quotes, a semicolon, an
  // ampersand and a pipe. Arriving as one unchanged argument shows that no shell read it.
  const std::string address = "https://example.org/a?q=$(touch%20x);`id`&b='c'|d";
  ASSERT_TRUE(launcher.Open(address).ok());
  EXPECT_EQ(Recorded(), "1\n" + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x"));
}

// Covers other schemes, web addresses without a host, a text that looks like an option, a space, a
// line break and an empty text.
TEST_F(BrowserLauncherTest, RefusesEverythingButWebAddresses) {
  BrowserLauncher launcher(opener_.string());
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/",
                          "mailto:a@example.org", "http://", "https:///path", "--help",
                          "https://example.org/a b", "https://example.org/\n--x", ""}) {
    EXPECT_FALSE(launcher.Open(bad).ok()) << bad;
  }
  // The scheme is accepted in capitals too.
  EXPECT_TRUE(BrowserLauncher::Check("HTTP://Example.org").ok());
  // An opener started by mistake would need a moment to leave its file, so the check waits
  // briefly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "args")) << "the opener never ran";
}

// A program that cannot be started has to show in the Status that Open returns, so the caller can
// tell the user.
TEST_F(BrowserLauncherTest, MissingOpenerIsAnError) {
  BrowserLauncher launcher((folder_ / "no-such-opener").string());
  Status opened = launcher.Open("https://example.org/");
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.message().find("cannot start"), std::string::npos) << opened.message();
}

}  // namespace
}  // namespace gh
