// BrowserLauncher: opens an address in the system browser.
//
// Only http and https addresses with a host are opened; anything else (other schemes, control
// characters or spaces, an address over MAX_ADDRESS_LENGTH) is refused with a reason and logged.
// The opener program (`xdg-open` by default, looked up on PATH) is started directly with the
// address as its only argument, with no shell in between, so nothing in an address can become a
// command. Open() does not wait for the program; it is reaped on a thread of its own, and a
// failing exit status is logged.
//
// The runtime's services hold the launcher the app uses (a default one, xdg-open, is made on
// first use; a test may add its own). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace gh {

class BrowserLauncher {
 public:
  static constexpr size_t MAX_ADDRESS_LENGTH = 8192;

  explicit BrowserLauncher(std::string program = "xdg-open");
  ~BrowserLauncher();
  BrowserLauncher(const BrowserLauncher&) = delete;
  BrowserLauncher& operator=(const BrowserLauncher&) = delete;

  // The launcher the runtime's services make when none was added: xdg-open.
  static std::unique_ptr<BrowserLauncher> MakeDefault();

  // Whether `address` is one this launcher opens; the reason when not.
  static Status Check(std::string_view address);
  // Starts the opener for `address`. Fails (and logs) when the address is refused or the program
  // cannot be started.
  Status Open(std::string_view address);

 private:
  std::string program_;
};

}  // namespace gh
