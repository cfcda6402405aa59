/*
 * Checks a web address and hands it to an opener program started as a child process. Open runs
 * Check first, so the spawning code sees addresses that have passed it. Failures up to the start
 * of the program come back as a Status, while its exit status is known later and goes to the log
 * from a detached thread.
 */
#include "platform/device/BrowserLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/core/Log.h"

extern char** environ;

namespace gh {
namespace {

// The prefix must be given in lower case, since the lowering is applied to the text alone.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

BrowserLauncher::BrowserLauncher(std::string program) : program_(std::move(program)) {}

BrowserLauncher::~BrowserLauncher() = default;

std::unique_ptr<BrowserLauncher> BrowserLauncher::MakeDefault() {
  return std::make_unique<BrowserLauncher>();
}

Status BrowserLauncher::Check(std::string_view address) {
  // At most 200 characters are quoted, which keeps messages and log lines short for a huge
  // address.
  const std::string quoted = "\"" + std::string(address.substr(0, 200)) + "\"";
  size_t rest = 0;
  if (StartsWithNoCase(address, "https://")) {
    rest = 8;
  } else if (StartsWithNoCase(address, "http://")) {
    rest = 7;
  } else {
    return Error{"only http and https addresses are opened, not " + quoted};
  }
  if (address.size() > MAX_ADDRESS_LENGTH) return Error{"the address " + quoted + "... is too long"};
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    // This also refuses a NUL, which would otherwise cut the C string passed to the opener short.
    if (u <= 0x20 || u == 0x7f) {
      return Error{"the address " + quoted + " holds a space or control character"};
    }
  }
  if (rest == address.size() || address[rest] == '/' || address[rest] == '?' ||
      address[rest] == '#') {
    return Error{"the address " + quoted + " names no host"};
  }
  return Ok();
}

Status BrowserLauncher::Open(std::string_view address) {
  if (Status ok = Check(address); !ok.ok()) {
    Log::Warning("not opened in the browser: " + ok.message());
    return ok;
  }
  std::string program = program_;
  // A copy is needed because argv wants writable, NUL-terminated strings and a string_view
  // promises neither.
  std::string argument(address);
  char* argv[] = {program.data(), argument.data(), nullptr};
  // The opener gets no standard input and writes nothing to standard output, which may carry
  // the automation driver's answers.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) {
    // posix_spawnp returns the error number itself, so the text is made from rc and not from
    // errno.
    Status failed = Error{"cannot start " + program_ + " to open " + argument + ": " +
                          std::strerror(rc)};
    Log::Error(failed.message());
    return failed;
  }
  // The thread holds copies of the pid and program name, not the launcher, which may be destroyed
  // before the opener ends. Waiting also keeps the child from staying a zombie.
  std::thread([pid, program = program_] {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      Log::Warning(program + " could not open the address (exit status " +
                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
  }).detach();
  return Ok();
}

}  // namespace gh
